/*
 * Runs the score download from the base station as a blocking series of byte writes and timed
 * reads on the link, and reports progress through the view. run wraps exchangeRecords, which sends
 * the two request bytes and reads the record count. For each record it calls receiveRecord, which
 * fills the shared buffer, checks the CRC and answers through acceptRecord or rejectRecord. Any
 * helper that returns false or nothing ends the chain at once, with outcome_ set by ReceiveByte or
 * pause to say why.
 */
#include "scoring/ScoreDownload.h"

#include "core/Checksum.h"

ScoreDownload::ScoreDownload(ByteStream& link, ScoreBufferBytes& buffer, ScoreDownloadView& view,
                             int receiveTimeoutMs)
    : link_(link), buffer_(buffer), view_(view), receiveTimeoutMs_(receiveTimeoutMs)
{
}

// Joins two bytes into 0-65535: hi 0x01 and lo 0x2C give 300.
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
    // Drops bytes left over from earlier traffic so they cannot be read as the record count.
    link_.discardInput();
    ClearScoreBuffer();
    SendByte(kRequestFirst);
    if (!pause(kRequestPauseMs))
        return outcome_;
    SendByte(kRequestSecond);

    const std::optional<quint8> count = ReceiveByte();
    if (!count)
        return outcome_;
    if (*count == 0)
        return Outcome::NoData;
    view_.recordCountReceived(*count);
    // The count is one byte, so at most 255 records come in one exchange.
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
    // The length counts its own two bytes, and the CRC byte follows after it. A length of 5 reads
    // offsets 2, 3 and 4 and then the CRC. A length of 2 or less reads no body at all.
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

    // A record too long for the buffer is rejected without a CRC check. Otherwise the CRC covers
    // the first `length` buffer bytes, including the two length bytes.
    if (length <= kScoreBufferSize && Crc8(buffer_, length, 0) == *check)
        return acceptRecord();
    return rejectRecord();
}

bool ScoreDownload::acceptRecord()
{
    // The record is decoded before the answer goes out. Clearing the buffer again afterwards
    // guarantees zeroes whatever the decoder did.
    view_.decodeRecord();
    if (!pause(kAnswerPauseMs))
        return false;
    ClearScoreBuffer();
    SendByte(kAccepted);
    return true;
}

// A rejection does not end the download: after the long pause the loop goes on to the next counted
// record.
bool ScoreDownload::rejectRecord()
{
    if (!pause(kAnswerPauseMs))
        return false;
    SendByte(kRejected);
    view_.recordRejected();
    if (!pause(kRejectedPauseMs))
        return false;
    ClearScoreBuffer();
    return true;
}

bool ScoreDownload::pause(int milliseconds)
{
    view_.pause(milliseconds);
    if (!view_.stopRequested())
        return true;
    outcome_ = Outcome::Stopped;
    return false;
}

// A failed write is only reported; the exchange continues and waits for the station's next byte.
void ScoreDownload::SendByte(quint8 byte)
{
    if (!link_.writeByte(byte))
        view_.sendFailed();
}

std::optional<quint8> ScoreDownload::ReceiveByte()
{
    if (view_.stopRequested()) {
        outcome_ = Outcome::Stopped;
        return std::nullopt;
    }
    const ByteStream::TimedRead read = link_.readByteWithin(receiveTimeoutMs_);
    if (read)
        return read.byte;
    // Stop is checked again after a failed read, so a window closed during the wait counts as
    // Stopped, not as a time-out.
    if (view_.stopRequested())
        outcome_ = Outcome::Stopped;
    else if (read.end == ByteStream::WaitEnd::TimedOut)
        outcome_ = Outcome::TimedOut;
    else
        // Nothing but the window closing cancels the wait: the line is gone, and every
        // further byte would fail the same way.
        outcome_ = Outcome::LinkLost;
    return std::nullopt;
}

void ScoreDownload::ClearScoreBuffer()
{
    buffer_.fill(0);
}
