#include "tests/devices/Pic24Bootloader.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr quint8 STX = 0x55;
constexpr quint8 ETX = 0x04;
constexpr quint8 DLE = 0x05;

std::uint32_t addressOf(const QByteArray& body)
{
    return static_cast<quint8>(body[2]) | (static_cast<quint8>(body[3]) << 8) | (static_cast<quint8>(body[4]) << 16);
}

}  // namespace

Pic24Bootloader::Pic24Bootloader(std::uint16_t deviceId, std::uint8_t versionMajor, std::uint8_t versionMinor,
                                 std::uint32_t eraseBlockAddresses, QObject* parent)
    : PtyDevice(parent), deviceId_(deviceId), major_(versionMajor), minor_(versionMinor),
      eraseBlockAddresses_(eraseBlockAddresses)
{
    setInstruction(kDeviceIdAddress,
                   {static_cast<std::uint8_t>(deviceId_ & 0xFF), static_cast<std::uint8_t>(deviceId_ >> 8), 0});
}

std::array<std::uint8_t, 4> Pic24Bootloader::instruction(std::uint32_t address) const
{
    const auto found = flash_.find(address);
    if (found == flash_.end())
        return {0xFF, 0xFF, 0xFF, 0x00};
    return {found->second[0], found->second[1], found->second[2], 0x00};
}

void Pic24Bootloader::setInstruction(std::uint32_t address, std::array<std::uint8_t, 3> bytes)
{
    if (bytes == std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF})
        flash_.erase(address);
    else
        flash_[address] = bytes;
}

std::uint8_t Pic24Bootloader::eeDataByte(std::uint32_t address) const
{
    const auto found = eeData_.find(address);
    return found == eeData_.end() ? 0xFF : found->second;
}

std::vector<std::uint32_t> Pic24Bootloader::programmedAddresses() const
{
    std::vector<std::uint32_t> addresses;
    for (const auto& [address, bytes] : flash_) {
        if (address != kDeviceIdAddress)
            addresses.push_back(address);
    }
    return addresses;
}

void Pic24Bootloader::onByte(quint8 byte)
{
    switch (receiving_) {
    case Receiving::Idle:
        if (byte == STX)
            receiving_ = Receiving::OneStx;
        return;
    case Receiving::OneStx:
        receiving_ = byte == STX ? Receiving::Body : Receiving::Idle;
        incoming_.clear();
        return;
    case Receiving::AfterDle:
        incoming_.append(static_cast<char>(byte));
        receiving_ = Receiving::Body;
        return;
    case Receiving::Body:
        if (byte == DLE) {
            receiving_ = Receiving::AfterDle;
        } else if (byte == STX) {
            incoming_.clear();
        } else if (byte == ETX) {
            receiving_ = Receiving::Idle;
            quint8 sum = 0;
            for (const char b : incoming_)
                sum = static_cast<quint8>(sum + static_cast<quint8>(b));
            if (incoming_.size() >= 2 && sum == 0)
                take(incoming_.chopped(1));
        } else {
            incoming_.append(static_cast<char>(byte));
        }
        return;
    }
}

void Pic24Bootloader::take(const QByteArray& body)
{
    if (running_)
        return;
    packets_.push_back(body);
    emit packetReceived(static_cast<quint8>(body[0]));
    const bool stallsHere = stallStart_ && body.startsWith(*stallStart_);
    if (queued_.empty() && !stallsHere && answerDelayMs_ == 0 && eraseMicrosecondsPerBlock_ == 0) {
        handle(body);
        return;
    }
    if (std::any_of(queued_.cbegin(), queued_.cend(), [&body](const QByteArray& owed) { return owed != body; }))
        ++overlapping_;
    queued_.push_back(body);
    if (queued_.size() == 1)
        startNextQueued();
}

void Pic24Bootloader::resume()
{
    if (!stalled_)
        return;
    stalled_ = false;
    startNextQueued();
}

void Pic24Bootloader::startNextQueued()
{
    const QByteArray& body = queued_.front();
    if (stallStart_ && body.startsWith(*stallStart_)) {
        stallStart_.reset();
        stalled_ = true;
        return;
    }
    const bool erase = static_cast<quint8>(body[0]) == 0x03 && body.size() >= 5;
    const int blocks = erase ? static_cast<quint8>(body[1]) : 0;
    const int workMs = answerDelayMs_ + (blocks * eraseMicrosecondsPerBlock_ + 999) / 1000;
    QTimer::singleShot(workMs, Qt::PreciseTimer, this, [this] {
        const QByteArray done = queued_.front();
        queued_.pop_front();
        handle(done);
        if (!queued_.empty())
            startNextQueued();
    });
}

void Pic24Bootloader::handle(const QByteArray& body)
{
    if (running_)
        return;
    const auto command = static_cast<quint8>(body[0]);

    if (command == 0x00 && body.size() == 2 && body[1] == 0x00) {
        running_ = true;
        return;
    }
    if (command == 0x00 && body.size() == 2 && body[1] == 0x02) {
        reply(QByteArray::fromRawData("\x00\x02", 2) + QByteArray(1, static_cast<char>(minor_))
              + QByteArray(1, static_cast<char>(major_)));
        return;
    }
    if (command == 0x08) {
        ++verifyOkCount_;
        reply(QByteArray(1, '\x08'));
        return;
    }
    if (command < 0x01 || command > 0x07 || body.size() < 5)
        return;
    const int count = static_cast<quint8>(body[1]);
    const std::uint32_t address = addressOf(body);
    const QByteArray data = body.mid(5);
    const bool flash = command <= 0x03;
    const bool isWrite = command == 0x02 || command == 0x05 || command == 0x07;
    std::map<std::uint32_t, std::uint8_t>& bytes = command <= 0x05 ? eeData_ : config_;

    if (command == 0x03) {
        const std::uint32_t first = address / eraseBlockAddresses_ * eraseBlockAddresses_;
        const std::uint32_t end = first + static_cast<std::uint32_t>(count) * eraseBlockAddresses_;
        for (auto it = flash_.lower_bound(first); it != flash_.end() && it->first < end;)
            it = it->first == kDeviceIdAddress ? std::next(it) : flash_.erase(it);
        eraseCalls_.push_back({address, count});
        reply(QByteArray(1, '\x03'));
        return;
    }
    if (isWrite) {
        if (data.size() != (flash ? 4 * count : count))
            return;
        for (int i = 0; i < count; ++i) {
            if (flash) {
                setInstruction(address + 2 * static_cast<std::uint32_t>(i),
                               {static_cast<std::uint8_t>(data[4 * i]), static_cast<std::uint8_t>(data[4 * i + 1]),
                                static_cast<std::uint8_t>(data[4 * i + 2])});
            } else {
                bytes[address + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(data[i]);
            }
        }
        reply(QByteArray(1, static_cast<char>(command)));
        return;
    }
    QByteArray answer = body.left(5);
    for (int i = 0; i < count; ++i) {
        if (flash) {
            const std::uint32_t at = address + 2 * static_cast<std::uint32_t>(i);
            std::array<std::uint8_t, 4> word = instruction(at);
            if (spoiledFlash_.count(at))
                word[0] = static_cast<std::uint8_t>(~word[0]);
            answer.append(reinterpret_cast<const char*>(word.data()), 4);
        } else {
            const std::uint32_t at = address + static_cast<std::uint32_t>(i);
            const auto found = bytes.find(at);
            std::uint8_t value = found == bytes.end() ? 0xFF : found->second;
            if (command == 0x04 && spoiledEeData_.count(at))
                value = static_cast<std::uint8_t>(~value);
            answer.append(static_cast<char>(value));
        }
    }
    reply(answer);
}

void Pic24Bootloader::reply(const QByteArray& body)
{
    if (silent_)
        return;
    if (withheld_ > 0) {
        --withheld_;
        return;
    }
    QByteArray packet;
    packet.append(static_cast<char>(STX));
    packet.append(static_cast<char>(STX));
    quint8 sum = 0;
    const auto put = [&packet](quint8 b) {
        if (b == STX || b == ETX || b == DLE)
            packet.append(static_cast<char>(DLE));
        packet.append(static_cast<char>(b));
    };
    for (const char b : body) {
        sum = static_cast<quint8>(sum + static_cast<quint8>(b));
        put(static_cast<quint8>(b));
    }
    put(static_cast<quint8>(0x100 - sum));
    packet.append(static_cast<char>(ETX));
    sendBytes(packet);
}
