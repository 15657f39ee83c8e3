#include "field_tools/SoundRecorderProtocol.h"

#include "core/Checksum.h"
#include "field_tools/SoundFiles.h"

#include <QElapsedTimer>

#include <algorithm>
#include <span>

namespace {

constexpr int kTableEntries = SoundFiles::kMaxRows;

quint8 foldIntoCrc(quint8 crc, QByteArrayView bytes)
{
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size()));
    return Crc8(span, static_cast<int>(bytes.size()), crc);
}

// Text of a number as the page status shows it: a leading blank before a non-negative value.
QString withLeadingBlank(int value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

}  // namespace

QString recorderLineSettings(RecorderMode mode)
{
    return mode == RecorderMode::StandAlone ? QStringLiteral("115200,N,8,1") : QStringLiteral("19200,N,8,1");
}

quint8 LoByte(int value)
{
    return static_cast<quint8>(value & 0xFF);
}

quint8 HiByte(int value)
{
    return static_cast<quint8>((value >> 8) & 0xFF);
}

void CalculatePageIndexes(const QStringList& files, PageIndexes& pageIndex)
{
    const qsizetype rows = std::min<qsizetype>(files.size(), kTableEntries);
    int start = 1;
    for (qsizetype row = 0; row < rows; ++row) {
        pageIndex[static_cast<std::size_t>(row)] = start;
        if (!files[row].isEmpty())
            start += SoundFiles::pagesOfFile(files[row]);
    }
    pageIndex[static_cast<std::size_t>(rows)] = start;
}

QByteArray pageIndexTable(const PageIndexes& pageIndex)
{
    QByteArray table("\x01\x00\x00\x00", 4);
    QByteArray entries;
    for (int entry = 0; entry < kTableEntries; ++entry) {
        entries.append(static_cast<char>(HiByte(pageIndex[static_cast<std::size_t>(entry)])));
        entries.append(static_cast<char>(LoByte(pageIndex[static_cast<std::size_t>(entry)])));
    }
    table.append(entries);
    table.append(static_cast<char>(foldIntoCrc(0, entries)));
    return table;
}

SoundRecorderProtocol::SoundRecorderProtocol(ByteStream& link, RecorderMode mode, SoundRecorderView& view,
                                             Timeouts timeouts)
    : link_(link), mode_(mode), view_(view), timeouts_(timeouts)
{
}

void SoundRecorderProtocol::send(quint8 byte)
{
    if (link_.writeByte(byte) || sendFailureReported_)
        return;
    sendFailureReported_ = true;
    view_.sendFailed();
}

void SoundRecorderProtocol::sendCommand(quint8 first, quint8 second)
{
    send(first);
    view_.pause(kCommandGapMs);
    send(second);
}

void SoundRecorderProtocol::takeInResponses()
{
    while (link_.bytesAvailable() > 0) {
        const std::optional<quint8> byte = link_.readByte();
        if (!byte)
            return;
        ResponseReceived = *byte == kAcknowledge;
    }
}

void SoundRecorderProtocol::processMessages()
{
    view_.processMessages();
    takeInResponses();
}

bool SoundRecorderProtocol::WaitForResponse(int timeoutMs)
{
    // A wait ends at the first acknowledgement: a second one already in (the end of the erase
    // after its start) is left for the next wait.
    QElapsedTimer clock;
    clock.start();
    while (!ResponseReceived) {
        if (view_.stopRequested())
            return false;
        if (const std::optional<quint8> byte = link_.bytesAvailable() > 0 ? link_.readByte() : std::nullopt) {
            ResponseReceived = *byte == kAcknowledge;
            continue;
        }
        // The time-out runs from the start of the wait; bytes other than AAh do not end it.
        const auto remaining = static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
        const ByteStream::WaitEnd end = link_.waitForInput(remaining);
        if (view_.stopRequested())
            return false;
        if (end == ByteStream::WaitEnd::TimedOut) {
            view_.responseTimedOut();
            return false;
        }
        if (end != ByteStream::WaitEnd::Ready)
            return false;
    }
    return true;
}

SoundRecorderProtocol::Outcome SoundRecorderProtocol::record(const QStringList& files, PageIndexes& pageIndex)
{
    CalculatePageIndexes(files, pageIndex);

    view_.setStatus(QStringLiteral("Starting..."));
    clear();
    if (mode_ == RecorderMode::StandAlone)
        sendCommand(0x02, 0x03);
    else
        sendCommand(0x0A, 0x00);
    if (!WaitForResponse(timeouts_.responseMs)) {
        view_.setStatus(QStringLiteral("Idle"));
        return Outcome::NotStarted;
    }

    view_.setStatus(QStringLiteral("Erasing Flash..."));
    clear();
    if (mode_ == RecorderMode::StandAlone)
        sendCommand(0x02, 0x03);
    else
        sendCommand(0x02, 0x00);
    if (!WaitForResponse(timeouts_.responseMs)) {
        view_.setStatus(QStringLiteral("Idle"));
        return Outcome::NotStarted;
    }
    clear();
    if (!WaitForResponse(timeouts_.eraseMs)) {
        view_.setStatus(QStringLiteral("Idle"));
        return Outcome::NotStarted;
    }
    view_.setStatus(QStringLiteral("Erase complete."));
    clear();

    if (mode_ == RecorderMode::InProduct)
        SendPageIndexes(pageIndex);
    PageCounter = 1;

    const qsizetype rows = std::min<qsizetype>(files.size(), kTableEntries);
    for (qsizetype row = 0; row < rows; ++row) {
        if (view_.stopRequested())
            return Outcome::Failed;
        if (files[row].isEmpty())
            continue;
        view_.selectRow(static_cast<int>(row));
        if (!ProgramFile(files[row], static_cast<int>(row))) {
            view_.setStatus(QStringLiteral("Recording Failed."));
            return Outcome::Failed;
        }
    }

    clear();
    sendCommand(0x00, 0x00);
    WaitForResponse(timeouts_.responseMs);
    view_.setStatus(QStringLiteral("Recording Complete."));
    return Outcome::Complete;
}

void SoundRecorderProtocol::sendBlocks(const QByteArray& data, quint8& crc, int byteGapMs)
{
    for (qsizetype block = 0; block < data.size(); block += kBlockSize) {
        const QByteArray bytes = data.mid(block, kBlockSize);
        for (const char byte : bytes) {
            send(static_cast<quint8>(byte));
            if (byteGapMs > 0)
                view_.pause(byteGapMs);
        }
        crc = foldIntoCrc(crc, bytes);
        clear();
        processMessages();
    }
}

bool SoundRecorderProtocol::SendPageIndexes(const PageIndexes& pageIndex)
{
    view_.pause(kStepPauseMs);
    const QByteArray table = pageIndexTable(pageIndex);
    view_.setStatus(QStringLiteral("Sending Page Indexes"));
    for (int header = 0; header < 4; ++header) {
        send(static_cast<quint8>(table[header]));
        view_.pause(kCommandGapMs);
    }
    quint8 crc = 0;
    sendBlocks(table.mid(4, kTableEntries * 2), crc, kInProductByteGapMs);
    view_.pause(kStepPauseMs);
    send(crc);
    if (!WaitForResponse(timeouts_.responseMs)) {
        view_.setStatus(QStringLiteral("Idle"));
        return false;
    }
    processMessages();
    view_.setStatus(QStringLiteral("Page Indexes sent OK"));
    view_.pause(kStepPauseMs);
    return true;
}

bool SoundRecorderProtocol::ProgramFile(const QString& file, int soundIndex)
{
    const SoundFiles::AudioExtent extent = SoundFiles::audioExtent(file);
    if (extent.waveError != 0) {
        view_.soundFileRefused(extent.waveError);
        return false;
    }
    const std::optional<QByteArray> data = SoundFiles::soundPages(file, extent);
    if (!data) {
        view_.soundFileRefused(2);
        return false;
    }
    const int pages = static_cast<int>(data->size() / SoundFiles::kPageSize);
    // A sound of less than half a page has no page to send: the device is told nothing of it,
    // and its row's index table entries show it empty.
    if (pages == 0)
        return true;

    view_.pause(kStepPauseMs);
    if (mode_ == RecorderMode::StandAlone) {
        send(0x01);
        view_.pause(kCommandGapMs);
        send(static_cast<quint8>(soundIndex));
    }
    if (!WaitForResponse(timeouts_.responseMs)) {
        view_.setStatus(QStringLiteral("Idle"));
        return false;
    }
    view_.pause(kStepPauseMs);
    if (mode_ == RecorderMode::StandAlone) {
        clear();
        send(LoByte(pages));
        view_.pause(kStepPauseMs);
        send(HiByte(pages));
    }
    view_.setStatus(QStringLiteral("Programming File: ") + file);

    for (int page = 0; page < pages; ++page) {
        quint8 crc = 0;
        view_.pause(kStepPauseMs);
        view_.setPageStatus(QStringLiteral("Sending Page Number: ") + withLeadingBlank(page) + QStringLiteral(" of ")
                            + withLeadingBlank(pages - 1));
        if (mode_ == RecorderMode::InProduct) {
            send(0x01);
            view_.pause(kCommandGapMs);
            send(0x00);
            view_.pause(kCommandGapMs);
            send(LoByte(PageCounter));
            view_.pause(kCommandGapMs);
            send(HiByte(PageCounter));
            const char number[2] = {static_cast<char>(LoByte(PageCounter)), static_cast<char>(HiByte(PageCounter))};
            crc = foldIntoCrc(crc, QByteArrayView(number, 2));
            view_.pause(kCommandGapMs);
        }
        sendBlocks(data->mid(static_cast<qsizetype>(page) * SoundFiles::kPageSize, SoundFiles::kPageSize), crc,
                   mode_ == RecorderMode::InProduct ? kInProductByteGapMs : 0);
        view_.pause(kStepPauseMs);
        send(crc);
        if (!WaitForResponse(timeouts_.responseMs)) {
            view_.setStatus(QStringLiteral("Idle"));
            return false;
        }
        processMessages();
        view_.pause(kStepPauseMs);
        ++PageCounter;
    }
    return true;
}

SoundRecorderProtocol::Outcome SoundRecorderProtocol::test(int rows)
{
    for (int row = 1; row <= std::min(rows, kTableEntries); ++row) {
        // A closing window sends no further command.
        if (view_.stopRequested())
            return Outcome::Failed;
        clear();
        view_.setStatus(QStringLiteral("Testing sound: ") + QString::number(row));
        processMessages();
        if (mode_ == RecorderMode::StandAlone)
            sendCommand(0x03, 0x02);
        else
            sendCommand(0x0E, 0x00);
        view_.pause(kCommandGapMs);
        send(static_cast<quint8>(row - 1));
        if (!WaitForResponse(timeouts_.testMs)) {
            view_.setStatus(QStringLiteral("Test of sound ") + QString::number(row) + QStringLiteral(" failed."));
            return Outcome::Failed;
        }
        view_.pause(kTestSettleMs);
        processMessages();
    }
    view_.setStatus(QStringLiteral("Testing complete."));
    return Outcome::Complete;
}

void SoundRecorderProtocol::sendClosingBytes()
{
    send(0x0D);
    view_.pause(kClosingGapMs);
    send(0x00);
}
