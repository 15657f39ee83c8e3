#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// The radio module's API frames, unescaped variant: 7Eh, a two-byte length (most significant byte
// first) counting the API identifier and the frame data, the API identifier, the frame data and a
// checksum that makes the low byte of the sum from the API identifier on equal FFh.
namespace XBee {

constexpr std::uint8_t kStartDelimiter = 0x7E;
constexpr std::uint8_t kApiTxRequest64 = 0x00;
constexpr std::uint8_t kApiAtCommand = 0x08;
constexpr std::uint8_t kApiRxPacket64 = 0x80;
constexpr std::uint8_t kApiRxPacket16 = 0x81;
constexpr std::uint8_t kApiAtResponse = 0x88;
constexpr std::uint8_t kApiTxStatus = 0x89;
constexpr std::uint8_t kApiModemStatus = 0x8A;

constexpr int kMaxRfData = 101;
constexpr int kMaxAtValue = 21;

using Address64 = std::array<std::uint8_t, 8>;  // index 0 the least significant byte
constexpr Address64 kBroadcast = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

}  // namespace XBee

struct TxRequest64 {
    std::uint8_t FrameId = 0;  // 0: the module sends no transmit status
    XBee::Address64 DestAddress{};
    std::uint8_t Options = 0;
    std::array<std::uint8_t, XBee::kMaxRfData> Data{};
    std::uint8_t DataLen = 0;  // 0-101
};

struct AtRequest {
    std::uint8_t FrameId = 0;
    std::array<char, 2> Command{};
    std::array<std::uint8_t, XBee::kMaxRfData> Parameters{};
    std::uint8_t ParameterCount = 0;  // 0-101
};

// The frame being received and, once its checksum is good, the last 64-bit receive frame.
struct RxPacket {
    std::uint8_t ApiId = 0;
    XBee::Address64 SrcAddress{};
    std::uint8_t Rssi = 0;
    std::uint8_t Options = 0;
    std::array<std::uint8_t, XBee::kMaxRfData> Data{};  // only the first DataCount belong to the frame
    std::uint8_t DataCount = 0;
};

struct AtResponse {
    std::uint8_t FrameId = 0;
    std::array<char, 2> Command{};
    std::uint8_t Status = 0;
    std::array<std::uint8_t, XBee::kMaxAtValue> Value{};
    std::uint8_t ValueCount = 0;
};

// The whole frame of a TX request with a 64-bit destination (API identifier 00h).
QByteArray TxRequest64Frame(const TxRequest64& request);
// The whole frame of an AT command (API identifier 08h).
QByteArray AtCommandFrame(const AtRequest& request);

// Recognises incoming frames one byte at a time. A frame with a good checksum sets
// XBee_MessageReceived() to its API identifier; only a 64-bit receive frame leaves its fields in
// rxPacket(), written while it arrives. Frames with a bad checksum, of other types, or that do not
// fit their records are dropped, and the receiver waits for the next 7Eh.
class XBeeReceiver {
public:
    void ResetRxState();
    void take(std::uint8_t byte);

    // The API identifier of the last good frame since the last clear; 0 when none.
    std::uint16_t XBee_MessageReceived() const { return messageReceived_; }
    void clearMessageReceived() { messageReceived_ = 0; }

    const RxPacket& rxPacket() const { return rxPacket_; }
    const AtResponse& atResponse() const { return atResponse_; }

private:
    enum State {
        AwaitingStart = 0,
        ReadingLength = 1,
        AwaitingApiId = 2,
        ModemStatusData = 3,
        AtResponseData = 4,
        TxStatusData = 5,
        RxPacket64Data = 6,
        RxPacket16Data = 7,
        AwaitingChecksum = 8,
    };

    void startFrame();
    void takeApiId(std::uint8_t byte);
    void takeRxPacketByte(std::uint8_t byte);
    void takeAtResponseByte(std::uint8_t byte);
    // Sums the byte in and moves on to the checksum after the frame's last data byte.
    void countDataByte(std::uint8_t byte);
    void takeChecksum(std::uint8_t byte);

    State state_ = AwaitingStart;
    std::uint8_t lengthBytes_ = 0;
    std::int32_t frameLength_ = 0;
    std::int32_t frameIndex_ = 0;
    std::int32_t checksumSum_ = 0;
    std::uint16_t messageReceived_ = 0;
    RxPacket rxPacket_;
    AtResponse atResponse_;
};
