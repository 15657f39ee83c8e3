#pragma once

#include "platform/MsgBox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class QTreeWidget;

// Records every message box the code under test shows and answers it: with the next queued answer,
// else with OK (or Yes, or Retry, as the box offers).
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void queueAnswer(MsgBox::Answer answer) { answers_.push_back(answer); }
    const std::vector<MsgBox::Request>& shown() const { return shown_; }
    std::vector<QString> texts() const;
    void clear() { shown_.clear(); }

private:
    std::vector<MsgBox::Request> shown_;
    std::deque<MsgBox::Answer> answers_;
    MsgBox::Responder previous_;
};

// The data folder a test's program uses: <XDG_DATA_HOME>/Korvane/Brisquale (not created here).
QString testDataFolder();

// Bytes that repeat for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed = 1);

// A one-colour picture of the given size in an image format ("BMP", "JPEG", "GIF", ...).
QByteArray pictureBytes(int width, int height, Qt::GlobalColor colour, const char* format);

// The texts of one column of a report list, top to bottom.
QStringList column(const QTreeWidget* list, int column);

// A file's whole content, empty when it cannot be read.
QByteArray readWholeFile(const QString& path);
bool writeWholeFile(const QString& path, const QByteArray& content);
