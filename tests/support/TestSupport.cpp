#include "tests/support/TestSupport.h"

#include "platform/Folders.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTreeWidget>

MessageRecorder::MessageRecorder()
{
    previous_ = MsgBox::setResponder([this](const MsgBox::Request& request) {
        shown_.push_back(request);
        if (!answers_.empty()) {
            const MsgBox::Answer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        switch (request.buttons) {
        case MsgBox::Buttons::YesNo:
        case MsgBox::Buttons::YesNoCancel: return MsgBox::Answer::Yes;
        case MsgBox::Buttons::RetryCancel: return MsgBox::Answer::Retry;
        default: return MsgBox::Answer::Ok;
        }
    });
}

MessageRecorder::~MessageRecorder()
{
    MsgBox::setResponder(std::move(previous_));
}

std::vector<QString> MessageRecorder::texts() const
{
    std::vector<QString> result;
    for (const auto& request : shown_)
        result.push_back(request.text);
    return result;
}

QString testDataFolder()
{
    return Folders::dataFolder();
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray pictureBytes(int width, int height, Qt::GlobalColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeWholeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}
