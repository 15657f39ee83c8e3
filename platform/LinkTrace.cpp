#include "platform/LinkTrace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr char kTitle[] = "# Brisquale link trace";

char directionMark(LinkTraceRun::Direction direction)
{
    return direction == LinkTraceRun::Direction::Sent ? '>' : '<';
}

}  // namespace

std::optional<std::vector<LinkTraceRun>> readLinkTrace(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    static const QRegularExpression runLine(
        QStringLiteral(R"(^\s*(\d+(?:\.\d+)?) ([<>])((?: [0-9A-Fa-f]{2})+)\s*$)"));
    static const QRegularExpression noteLine(QStringLiteral(R"(^\s*\d+(?:\.\d+)? ! .*$)"));
    std::vector<LinkTraceRun> runs;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (line.startsWith(u'#') || line.trimmed().isEmpty() || noteLine.match(line).hasMatch())
            continue;
        const QRegularExpressionMatch match = runLine.match(line);
        if (!match.hasMatch())
            return std::nullopt;
        LinkTraceRun run;
        run.atMs = match.captured(1).toDouble();
        run.direction = match.captured(2) == u">" ? LinkTraceRun::Direction::Sent : LinkTraceRun::Direction::Received;
        run.bytes = QByteArray::fromHex(match.captured(3).toLatin1());
        // Bytes that continue the run of the line before belong to it.
        if (!runs.empty() && runs.back().direction == run.direction)
            runs.back().bytes += run.bytes;
        else
            runs.push_back(run);
    }
    return runs;
}

TracingByteStream::TracingByteStream(ByteStream& link, const QString& filePath, const QString& heading)
    : link_(link), file_(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    const QString start = QDateTime::currentDateTime().toString(Qt::ISODate);
    file_.write(QByteArray(kTitle) + "\n# " + heading.toUtf8() + ", " + start.toUtf8() + "\n");
    clock_.start();
}

TracingByteStream::~TracingByteStream()
{
    finishLine();
}

bool TracingByteStream::writeByte(quint8 byte)
{
    const char character = static_cast<char>(byte);
    note(LinkTraceRun::Direction::Sent, QByteArrayView(&character, 1));
    return link_.writeByte(byte);
}

bool TracingByteStream::writeBytes(QByteArrayView bytes)
{
    note(LinkTraceRun::Direction::Sent, bytes);
    return link_.writeBytes(bytes);
}

int TracingByteStream::bytesAvailable()
{
    return link_.bytesAvailable();
}

std::optional<quint8> TracingByteStream::readByte()
{
    const std::optional<quint8> byte = link_.readByte();
    if (byte) {
        const char character = static_cast<char>(*byte);
        note(LinkTraceRun::Direction::Received, QByteArrayView(&character, 1));
    }
    return byte;
}

void TracingByteStream::discardInput()
{
    link_.discardInput();
}

ByteStream::WaitEnd TracingByteStream::waitForInput(int timeoutMs)
{
    const WaitEnd end = link_.waitForInput(timeoutMs);
    if (end != WaitEnd::Ready)
        noteWaitEnd(end);
    return end;
}

void TracingByteStream::cancelWait()
{
    link_.cancelWait();
}

void TracingByteStream::note(LinkTraceRun::Direction direction, QByteArrayView bytes)
{
    if (!file_.isOpen() || bytes.empty())
        return;
    QByteArray text;
    if (openRun_ != direction) {
        finishLine();
        text = stamp() + ' ' + directionMark(direction);
        openRun_ = direction;
    }
    text += ' ' + bytes.toByteArray().toHex(' ').toUpper();
    file_.write(text);
}

void TracingByteStream::noteWaitEnd(WaitEnd end)
{
    if (!file_.isOpen())
        return;
    finishLine();
    const char* why = end == WaitEnd::TimedOut ? "timed out" : end == WaitEnd::Cancelled ? "cancelled" : "line closed";
    file_.write(stamp() + " ! " + why + '\n');
}

QByteArray TracingByteStream::stamp() const
{
    return QByteArray::number(static_cast<double>(clock_.nsecsElapsed()) / 1e6, 'f', 3).rightJustified(10);
}

void TracingByteStream::finishLine()
{
    if (openRun_ && file_.isOpen())
        file_.write("\n");
    openRun_.reset();
}
