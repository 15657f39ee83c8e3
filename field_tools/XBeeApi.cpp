#include "field_tools/XBeeApi.h"

#include "core/Globals.h"

#include <algorithm>

namespace {

// The frame around `frameData` (API identifier first): delimiter, length, data, checksum.
QByteArray frameAround(const QByteArray& frameData)
{
    const auto length = static_cast<std::int32_t>(frameData.size());
    QByteArray frame;
    frame.append(static_cast<char>(XBee::kStartDelimiter));
    frame.append(static_cast<char>(ShiftRight(length, 8) & 0xFF));
    frame.append(static_cast<char>(length & 0xFF));
    frame.append(frameData);
    int sum = 0;
    for (const char byte : frameData)
        sum += static_cast<std::uint8_t>(byte);
    frame.append(static_cast<char>(0xFF - (sum & 0xFF)));
    return frame;
}

}  // namespace

QByteArray TxRequest64Frame(const TxRequest64& request)
{
    QByteArray frameData;
    frameData.append(static_cast<char>(XBee::kApiTxRequest64));
    frameData.append(static_cast<char>(request.FrameId));
    for (int index = 7; index >= 0; --index)
        frameData.append(static_cast<char>(request.DestAddress[static_cast<std::size_t>(index)]));
    frameData.append(static_cast<char>(request.Options));
    const int dataLength = std::min<int>(request.DataLen, XBee::kMaxRfData);
    frameData.append(reinterpret_cast<const char*>(request.Data.data()), dataLength);
    return frameAround(frameData);
}

QByteArray AtCommandFrame(const AtRequest& request)
{
    QByteArray frameData;
    frameData.append(static_cast<char>(XBee::kApiAtCommand));
    frameData.append(static_cast<char>(request.FrameId));
    frameData.append(request.Command[0]);
    frameData.append(request.Command[1]);
    const int count = std::min<int>(request.ParameterCount, XBee::kMaxRfData);
    frameData.append(reinterpret_cast<const char*>(request.Parameters.data()), count);
    return frameAround(frameData);
}

void XBeeReceiver::ResetRxState()
{
    state_ = AwaitingStart;
    lengthBytes_ = 0;
    frameLength_ = 0;
    frameIndex_ = 0;
    checksumSum_ = 0;
}

void XBeeReceiver::startFrame()
{
    frameLength_ = 0;
    lengthBytes_ = 0;
    state_ = ReadingLength;
}

void XBeeReceiver::take(std::uint8_t byte)
{
    switch (state_) {
    case AwaitingStart:
        if (byte == XBee::kStartDelimiter)
            startFrame();
        return;
    case ReadingLength:
        if (lengthBytes_ == 0) {
            frameLength_ = ShiftLeft(byte, 8);
            lengthBytes_ = 1;
            return;
        }
        frameLength_ += byte;
        lengthBytes_ = 2;
        frameIndex_ = 0;
        checksumSum_ = 0;
        // A frame without a byte after its API identifier never reaches its checksum: drop it.
        state_ = frameLength_ < 2 ? AwaitingStart : AwaitingApiId;
        return;
    case AwaitingApiId: takeApiId(byte); return;
    case AtResponseData: takeAtResponseByte(byte); return;
    case RxPacket64Data: takeRxPacketByte(byte); return;
    case ModemStatusData:
    case TxStatusData:
    case RxPacket16Data: countDataByte(byte); return;
    case AwaitingChecksum: takeChecksum(byte); return;
    }
}

void XBeeReceiver::takeApiId(std::uint8_t byte)
{
    switch (byte) {
    case XBee::kApiRxPacket64:
        rxPacket_.SrcAddress.fill(0);
        rxPacket_.DataCount = 0;
        state_ = RxPacket64Data;
        break;
    case XBee::kApiRxPacket16: state_ = RxPacket16Data; break;
    case XBee::kApiAtResponse:
        atResponse_.ValueCount = 0;
        state_ = AtResponseData;
        break;
    case XBee::kApiTxStatus: state_ = TxStatusData; break;
    case XBee::kApiModemStatus: state_ = ModemStatusData; break;
    case XBee::kStartDelimiter: startFrame(); break;
    default: state_ = AwaitingStart; break;
    }
    rxPacket_.ApiId = byte;
    checksumSum_ += byte;
    frameIndex_ = 1;
}

void XBeeReceiver::takeRxPacketByte(std::uint8_t byte)
{
    if (frameIndex_ <= 8) {
        rxPacket_.SrcAddress[static_cast<std::size_t>(8 - frameIndex_)] = byte;
    } else if (frameIndex_ == 9) {
        rxPacket_.Rssi = byte;
    } else if (frameIndex_ == 10) {
        rxPacket_.Options = byte;
    } else {
        if (rxPacket_.DataCount >= XBee::kMaxRfData) {
            state_ = AwaitingStart;  // more RF data than the record holds
            return;
        }
        rxPacket_.Data[rxPacket_.DataCount] = byte;
        ++rxPacket_.DataCount;
    }
    countDataByte(byte);
}

void XBeeReceiver::takeAtResponseByte(std::uint8_t byte)
{
    switch (frameIndex_) {
    case 1: atResponse_.FrameId = byte; break;
    case 2: atResponse_.Command[0] = static_cast<char>(byte); break;
    case 3: atResponse_.Command[1] = static_cast<char>(byte); break;
    case 4: atResponse_.Status = byte; break;
    default:
        if (atResponse_.ValueCount >= XBee::kMaxAtValue) {
            state_ = AwaitingStart;  // more value bytes than the record holds
            return;
        }
        atResponse_.Value[atResponse_.ValueCount] = byte;
        ++atResponse_.ValueCount;
        break;
    }
    countDataByte(byte);
}

void XBeeReceiver::countDataByte(std::uint8_t byte)
{
    checksumSum_ += byte;
    ++frameIndex_;
    if (frameIndex_ == frameLength_)
        state_ = AwaitingChecksum;
}

void XBeeReceiver::takeChecksum(std::uint8_t byte)
{
    checksumSum_ = (checksumSum_ + byte) & 0xFF;
    if (checksumSum_ == 0xFF) {
        messageReceived_ = rxPacket_.ApiId;
        state_ = AwaitingStart;
    } else if (byte == XBee::kStartDelimiter) {
        startFrame();  // taken as the start of the next frame
    } else {
        state_ = AwaitingStart;
    }
}
