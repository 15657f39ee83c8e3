#pragma once

#include "platform/MsgBox.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <source_location>
#include <string>
#include <utility>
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

// How long a test waits for what it expects: long, so that a slow or loaded machine only makes a test
// slower.
constexpr int kDeadlineMs = 30000;

// Runs the event loop until `condition` holds; false when it still does not at the deadline.
bool waitUntil(const std::function<bool()>& condition, int deadlineMs = kDeadlineMs);

// Runs `act` from the event loop as soon as `condition` holds. The wait belongs to the running test:
// it fails the test, naming `where` it was started, when `condition` still does not hold at the
// deadline or when the test ends first; it never looks or acts after its test.
void whenReady(std::function<bool()> condition, std::function<void()> act, int deadlineMs = kDeadlineMs,
               std::source_location where = std::source_location::current());

// Ends the waits of the test that is ending; each one still pending is a failure of that test. The test
// main calls it as every test ends.
void endTestWaits();

// How a second run of this test program ended, and what it printed.
struct TestRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    std::string report;
};

// Runs this test program again for the tests that `filter` names, with `variables` added to its
// environment, and waits for it to end; the test fails when it does not end by the deadline.
TestRun runTestsAgain(const QString& filter, const std::vector<std::pair<QString, QString>>& variables);

// The data folder a test's program uses: <XDG_DATA_HOME>/Korvane/Brisquale (not created here).
QString testDataFolder();

// A device path in the test's data folder where no device is. A COM port linked to it cannot be opened,
// and the lock file a serial port makes while it tries is named after this test's folder: with one
// fixed path, tests running side by side would share that lock file, and one of them would find the
// port "already open".
QString missingDevice();

// Bytes that repeat for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed = 1);

// A one-colour picture of the given size in an image format ("BMP", "JPEG", "GIF", ...).
QByteArray pictureBytes(int width, int height, Qt::GlobalColor colour, const char* format);

// The texts of one column of a report list, top to bottom.
QStringList column(const QTreeWidget* list, int column);

// A file's whole content, empty when it cannot be read.
QByteArray readWholeFile(const QString& path);
bool writeWholeFile(const QString& path, const QByteArray& content);
