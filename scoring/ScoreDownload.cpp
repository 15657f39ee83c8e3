#include "scoring/ScoreDownload.h"

#include "core/Checksum.h"
#include "platform/MsgBox.h"

namespace {

// The wait's own limit lies beyond Timer1's, so it is Timer1 that ends a silent wait.
constexpr int kWaitMarginMs = 1000;

void tellReceiveError()
{
    MsgBox::show(QStringLiteral("Error occured receiving data. Please try again."), MsgBox::Buttons::Ok,
                 MsgBox::Icon::Exclamation);
}

}  // namespace

ScoreDownload::ScoreDownload(ByteStream& link, ScoreBufferBytes& buffer, ScoreDownloadView& view,
                             int receiveTimeoutMs)
    : link_(link), buffer_(buffer), view_(view), receiveTimeoutMs_(receiveTimeoutMs)
{
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer1, &QTimer::timeout, [this] { Timer1_Timer(); });
}

std::int32_t ScoreDownload::MakeWordLong(std::uint8_t hi, std::uint8_t lo)
{
    return hi * 256 + lo;
}

ScoreDownload::Outcome ScoreDownload::run()
{
    const Outcome outcome = exchangeRecords();
    // A record cut short leaves its first bytes behind; nothing may be taken for a record later.
    ClearScoreBuffer();
    return outcome;
}

ScoreDownload::Outcome ScoreDownload::exchangeRecords()
{
    link_.discardInput();
    ClearScoreBuffer();
    SendByte(kRequestFirst);
    view_.pause(kRequestPauseMs);
    SendByte(kRequestSecond);

    const std::optional<quint8> count = ReceiveByte();
    if (!count)
        return outcome_;
    if (*count == 0) {
        view_.hideProgress();
        MsgBox::show(QStringLiteral("Vosk has no score data."), MsgBox::Buttons::Ok, MsgBox::Icon::Information);
        return Outcome::NoData;
    }
    view_.recordCountReceived(*count);
    for (int number = 1; number <= *count; ++number) {
        view_.receivingRecord(number);
        if (!receiveRecord())
            return outcome_;
    }
    return Outcome::AllRecords;
}

bool ScoreDownload::receiveRecord()
{
    const std::optional<quint8> low = ReceiveByte();
    if (!low)
        return false;
    const std::optional<quint8> high = ReceiveByte();
    if (!high)
        return false;
    const std::int32_t length = MakeWordLong(*high, *low);
    buffer_[0] = *low;
    buffer_[1] = *high;
    // A record longer than the buffer is taken off the line to stay in step, but not kept.
    for (std::int32_t offset = 2; offset < length; ++offset) {
        const std::optional<quint8> byte = ReceiveByte();
        if (!byte)
            return false;
        if (offset < kScoreBufferSize)
            buffer_[static_cast<std::size_t>(offset)] = *byte;
    }
    const std::optional<quint8> check = ReceiveByte();
    if (!check)
        return false;

    if (length <= kScoreBufferSize && Crc8(buffer_, length, 0) == *check)
        acceptRecord();
    else
        rejectRecord();
    return true;
}

void ScoreDownload::acceptRecord()
{
    view_.decodeRecord();
    view_.pause(kAnswerPauseMs);
    ClearScoreBuffer();
    SendByte(kAccepted);
}

void ScoreDownload::rejectRecord()
{
    view_.pause(kAnswerPauseMs);
    SendByte(kRejected);
    MsgBox::show(QStringLiteral("Checksum failed"), MsgBox::Buttons::Ok, MsgBox::Icon::Critical);
    view_.recordRejected();
    view_.pause(kRejectedPauseMs);
    ClearScoreBuffer();
}

void ScoreDownload::SendByte(quint8 byte)
{
    if (!link_.writeByte(byte)) {
        MsgBox::show(QStringLiteral("Error occured sending data. Please try again."), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation);
    }
}

std::optional<quint8> ScoreDownload::ReceiveByte()
{
    ReceiveTimedOut = false;
    Timer1.start(receiveTimeoutMs_);
    for (;;) {
        if (view_.closing()) {
            Timer1.stop();
            outcome_ = Outcome::Stopped;
            return std::nullopt;
        }
        if (link_.bytesAvailable() > 0) {
            Timer1.stop();
            if (const std::optional<quint8> byte = link_.readByte())
                return byte;
            tellReceiveError();
            return quint8{0};
        }
        if (ReceiveTimedOut) {
            MsgBox::show(QStringLiteral("Timed out waiting for Data. Please try again."), MsgBox::Buttons::Ok,
                         MsgBox::Icon::Exclamation);
            outcome_ = Outcome::TimedOut;
            return std::nullopt;
        }
        if (!link_.waitForInput(receiveTimeoutMs_ + kWaitMarginMs) && !ReceiveTimedOut && !view_.closing()
            && link_.bytesAvailable() == 0) {
            // Neither a byte, nor the time-out, nor the window closing ended the wait: the line
            // is gone, and every further byte would fail the same way.
            Timer1.stop();
            tellReceiveError();
            outcome_ = Outcome::LinkLost;
            return std::nullopt;
        }
    }
}

void ScoreDownload::Timer1_Timer()
{
    ReceiveTimedOut = true;
    link_.cancelWait();
}

void ScoreDownload::ClearScoreBuffer()
{
    buffer_.fill(0);
}
