#include "tests/devices/SerialLoaderDevice.h"

namespace {

constexpr quint8 kErase = 0x45;
constexpr quint8 kRowOrRecord = 0x5A;
constexpr quint8 kEraseCommand = 0x01;
constexpr quint8 kRowCommand = 0xC1;
constexpr int kErasePacketBytes = 6;
constexpr int kRowPacketBytes = 198;
constexpr int kRowBytes = 192;
constexpr int kRowsPerPage = 8;
constexpr int kPageAddressStep = 1024;
constexpr int kRowAddressStep = 128;
constexpr int kRows = 4096;
// "S" is followed by the program's start address, three bytes.
constexpr int kStartAddressBytes = 3;

bool sumIsWhole(const QByteArray& bytes)
{
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += static_cast<quint8>(byte);
    return sum % 256 == 0;
}

int addressOf(const QByteArray& packet)
{
    return (static_cast<quint8>(packet[1]) << 16) | (static_cast<quint8>(packet[2]) << 8) | static_cast<quint8>(packet[3]);
}

}  // namespace

SerialLoaderDevice::SerialLoaderDevice(Product product, QObject* parent)
    : PtyDevice(parent), product_(product)
{
}

void SerialLoaderDevice::powerUp(const QByteArray& banner)
{
    packets_ = 0;
    packet_.clear();
    state_ = State::Announced;
    sendBytes(banner + QByteArray("BOOT"));
}

void SerialLoaderDevice::requestResends(int firstPacket, int count)
{
    resendFirst_ = firstPacket;
    resendCount_ = count;
}

void SerialLoaderDevice::replyInsteadAt(int packet, char reply)
{
    otherReplyAt_ = packet;
    otherReply_ = reply;
}

void SerialLoaderDevice::fallSilentAt(int packet)
{
    silentAt_ = packet;
}

void SerialLoaderDevice::goAwayAt(int packet)
{
    goneAt_ = packet;
}

void SerialLoaderDevice::onByte(quint8 byte)
{
    // At another line speed the device would see only noise.
    if (baudRate() != kLineSpeed)
        return;
    switch (state_) {
    case State::Off:
    case State::Running:
    case State::Silent:
    case State::Gone: return;
    case State::Announced:
        if (byte == 'X') {
            answer('x');
            state_ = State::Loading;
        }
        return;
    case State::InPacket:
        packet_.append(static_cast<char>(byte));
        if (packet_[0] == 'Z' && product_ == Product::RecordLoader && packet_.size() == 2)
            packetLength_ = 1 + 5 + static_cast<quint8>(packet_[1]);  // "Z", count, address, type, data, checksum
        if (packet_.size() == packetLength_)
            packetDone();
        return;
    case State::Loading: break;
    }
    switch (byte) {
    case 'X': answer('x'); break;
    case 'P': answer(product_ == Product::RecordLoader ? 'p' : 'd'); break;
    case 'B': answer(product_ == Product::RecordLoader ? 'b' : 's'); break;
    case 'S':
        if (product_ == Product::RecordLoader) {
            packet_ = QByteArray(1, 'S');
            packetLength_ = 1 + kStartAddressBytes;
            state_ = State::InPacket;
        }
        break;
    case 'F':
        answer('f');
        state_ = State::Running;
        emit transferComplete();
        break;
    case kErase:
    case kRowOrRecord: startPacket(byte); break;
    default: break;  // not a command: ignored
    }
}

void SerialLoaderDevice::startPacket(quint8 first)
{
    if (first == kErase && product_ == Product::RecordLoader)
        return;
    packet_ = QByteArray(1, static_cast<char>(first));
    packetLength_ = first == kErase ? kErasePacketBytes : kRowPacketBytes;
    if (product_ == Product::RecordLoader)
        packetLength_ = 0;  // known once the record's byte count has come
    state_ = State::InPacket;
}

void SerialLoaderDevice::packetDone()
{
    state_ = State::Loading;
    if (packet_[0] == 'S') {
        answer('f');
        return;
    }
    const int number = packets_++;
    if (goneAt_ && number >= *goneAt_) {
        state_ = State::Gone;
        emit wentAway();
        return;
    }
    if (silentAt_ && number >= *silentAt_) {
        state_ = State::Silent;
        return;
    }
    char reply = 0;
    if (number >= resendFirst_ && number < resendFirst_ + resendCount_)
        reply = 'c';
    else if (otherReplyAt_ == number)
        reply = otherReply_;
    else if (product_ == Product::RecordLoader)
        reply = acceptRecord();
    else
        reply = static_cast<quint8>(packet_[0]) == kErase ? acceptErase() : acceptRow();
    answer(reply);
    emit packetAnswered(number, reply);
}

char SerialLoaderDevice::acceptRecord()
{
    const QByteArray record = packet_.mid(1);
    if (!sumIsWhole(record)) {
        ++checksumFailures_;
        return 'c';
    }
    records_.push_back(record);
    return 'f';
}

char SerialLoaderDevice::acceptErase()
{
    if (!sumIsWhole(packet_) || static_cast<quint8>(packet_[4]) != kEraseCommand) {
        ++checksumFailures_;
        return 'c';
    }
    const int address = addressOf(packet_);
    if (address % kPageAddressStep != 0 || address / kPageAddressStep >= kRows / kRowsPerPage)
        return 'e';
    const int pageBytes = kRowsPerPage * kRowBytes;
    flash_.replace(address / kPageAddressStep * pageBytes, pageBytes, QByteArray(pageBytes, '\xFF'));
    return 'b';
}

char SerialLoaderDevice::acceptRow()
{
    if (!sumIsWhole(packet_) || static_cast<quint8>(packet_[4]) != kRowCommand) {
        ++checksumFailures_;
        return 'c';
    }
    const int address = addressOf(packet_);
    if (address % kRowAddressStep != 0 || address / kRowAddressStep >= kRows)
        return 'e';
    // Flash programming only clears bits: a row written over an unerased page keeps old zeros.
    const qsizetype start = static_cast<qsizetype>(address / kRowAddressStep) * kRowBytes;
    for (int offset = 0; offset < kRowBytes; ++offset)
        flash_[start + offset] = static_cast<char>(flash_[start + offset] & packet_[5 + offset]);
    return 'f';
}

void SerialLoaderDevice::answer(char reply)
{
    sendByte(static_cast<quint8>(reply));
}
