#pragma once

#include "core/TransferView.h"
#include "platform/ByteStream.h"
#include "scoring/PlayerTable.h"

#include <cstdint>
#include <optional>

// What the base-station download shows and hands on while it runs; the main window implements it.
// A stop request (the window is being closed) ends the download at once, without a word; a byte
// that cannot be sent is reported and the exchange goes on.
class ScoreDownloadView : public TransferView {
public:
    // The station reported this many records (1 or more).
    virtual void recordCountReceived(int count) = 0;
    // Record `number` (counted from 1) is being received.
    virtual void receivingRecord(int number) = 0;
    // The record just received was rejected: the operator is told before the long pause.
    virtual void recordRejected() = 0;
    // A good record is at the start of the buffer: decode it (the decoder zeroes the buffer).
    virtual void decodeRecord() = 0;
};

// The exchange with the score base station: request 01h, 20 ms, 00h; the station answers with a
// record count and then sends each score record with its CRC-8 byte, which is answered 50 ms
// later with AAh (accepted) or 00h (rejected). Every byte must come within the receive time-out.
// The outcome says how the exchange ended; the window tells the operator.
class ScoreDownload {
public:
    enum class Outcome {
        AllRecords,
        NoData,    // the station holds no records
        TimedOut,  // a byte did not come in time
        LinkLost,  // the line closed or went away
        Stopped,   // the window is being closed
    };

    static constexpr int kReceiveTimeoutMs = 5000;
    static constexpr int kRequestPauseMs = 20;
    static constexpr int kAnswerPauseMs = 50;
    static constexpr int kRejectedPauseMs = 2000;
    static constexpr quint8 kRequestFirst = 0x01;
    static constexpr quint8 kRequestSecond = 0x00;
    static constexpr quint8 kAccepted = 0xAA;
    static constexpr quint8 kRejected = 0x00;

    // `buffer` receives each record from offset 0; the view decodes it from there.
    ScoreDownload(ByteStream& link, ScoreBufferBytes& buffer, ScoreDownloadView& view,
                  int receiveTimeoutMs = kReceiveTimeoutMs);
    ScoreDownload(const ScoreDownload&) = delete;
    ScoreDownload& operator=(const ScoreDownload&) = delete;

    // Requests the records and takes them in until all came or the exchange broke off. Records
    // accepted before a break stay decoded.
    Outcome run();

    static std::int32_t MakeWordLong(std::uint8_t hi, std::uint8_t lo);

private:
    Outcome exchangeRecords();
    // False when the download must end.
    bool receiveRecord();
    bool acceptRecord();
    bool rejectRecord();
    // False when the window closed during the pause.
    bool pause(int milliseconds);
    void SendByte(quint8 byte);
    // Nothing when the download must end (outcome_ says why).
    std::optional<quint8> ReceiveByte();
    void ClearScoreBuffer();

    ByteStream& link_;
    ScoreBufferBytes& buffer_;
    ScoreDownloadView& view_;
    const int receiveTimeoutMs_;
    Outcome outcome_ = Outcome::AllRecords;
};
