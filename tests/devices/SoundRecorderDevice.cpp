#include "tests/devices/SoundRecorderDevice.h"

#include "core/Checksum.h"

#include <QTimer>

#include <span>

namespace {

constexpr quint8 kAcknowledge = 0xAA;
constexpr int kPageBytes = 256;
constexpr int kTableEntries = 128;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

quint8 crcOf(const QByteArray& bytes, quint8 seed)
{
    return Crc8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
                static_cast<int>(bytes.size()), seed);
}

}  // namespace

SoundRecorderDevice::SoundRecorderDevice(Mode mode, QObject* parent) : PtyDevice(parent), mode_(mode)
{
    lineClock_.start();
}

qint64 SoundRecorderDevice::nowUs() const
{
    return lineClock_.nsecsElapsed() / 1000;
}

qint64 SoundRecorderDevice::lineTimeUs(int bytes) const
{
    return static_cast<qint64>(bytes) * kBitsPerByte * 1'000'000 / bitRate();
}

QByteArray SoundRecorderDevice::soundData(int index) const
{
    if (mode_ == Mode::StandAlone) {
        const auto found = sounds_.find(index);
        return found == sounds_.end() ? QByteArray() : found->second;
    }
    if (index < 0 || index + 1 >= static_cast<int>(table_.size()))
        return {};
    QByteArray data;
    for (int page = table_[static_cast<std::size_t>(index)]; page < table_[static_cast<std::size_t>(index) + 1]; ++page) {
        const auto found = pages_.find(page);
        data.append(found == pages_.end() ? QByteArray() : found->second);
    }
    return data;
}

int SoundRecorderDevice::storedPages() const
{
    if (mode_ == Mode::InProduct)
        return static_cast<int>(pages_.size());
    qsizetype bytes = 0;
    for (const auto& [sound, data] : sounds_)
        bytes += data.size();
    return static_cast<int>(bytes / kPageBytes);
}

void SoundRecorderDevice::onByte(quint8 byte)
{
    if (baudRate() != bitRate())
        ++wrongSpeedBytes_;
    if (paced_) {
        lineFreeAtUs_ = std::max(nowUs(), lineFreeAtUs_) + lineTimeUs(1);
    }

    switch (state_) {
    case State::Command:
        first_ = byte;
        state_ = State::SecondByte;
        if (mode_ == Mode::StandAlone && byte == 0x01)
            state_ = State::SoundIndex;
        return;
    case State::SecondByte:
        state_ = State::Command;
        command(first_, byte);
        return;
    case State::SoundIndex:
        sound_ = byte;
        sounds_[sound_].clear();
        acknowledge();
        state_ = State::PageCountLow;
        return;
    case State::PageCountLow:
        pageCount_ = byte;
        state_ = State::PageCountHigh;
        return;
    case State::PageCountHigh:
        pageCount_ |= byte << 8;
        announced_[sound_] = pageCount_;
        pagesLeft_ = pageCount_;
        frame_.clear();
        state_ = pagesLeft_ > 0 ? State::PageData : State::Command;
        return;
    case State::PageNumber:
        frame_.append(static_cast<char>(byte));
        if (frame_.size() == 2) {
            frameNumber_ = static_cast<quint8>(frame_[0]) | static_cast<quint8>(frame_[1]) << 8;
            state_ = State::PageData;
        }
        return;
    case State::PageData:
        frame_.append(static_cast<char>(byte));
        if (frame_.size() == (mode_ == Mode::InProduct ? 2 : 0) + kPageBytes + 1)
            frameComplete();
        return;
    case State::TestIndex:
        state_ = State::Command;
        tested_.push_back(byte);
        emit soundTested(byte);
        acknowledge();
        return;
    }
}

void SoundRecorderDevice::command(quint8 first, quint8 second)
{
    const bool standAlone = mode_ == Mode::StandAlone;
    if (first == 0x0D && second == 0x00) {
        closed_ = true;
        return;
    }
    if (first == 0x00 && second == 0x00) {
        ++recordingsEnded_;
        acknowledge();
        emit recordingEnded();
        return;
    }
    if ((standAlone && first == 0x03 && second == 0x02) || (!standAlone && first == 0x0E && second == 0x00)) {
        state_ = State::TestIndex;
        return;
    }
    if (!standAlone && first == 0x01 && second == 0x00) {
        frame_.clear();
        state_ = State::PageNumber;
        return;
    }
    const bool start = standAlone ? first == 0x02 && second == 0x03 && !started_ : first == 0x0A && second == 0x00;
    const bool erase = standAlone ? first == 0x02 && second == 0x03 && started_ : first == 0x02 && second == 0x00;
    if (start) {
        started_ = true;
        acknowledge();
    } else if (erase) {
        started_ = false;
        ++erases_;
        pages_.clear();
        sounds_.clear();
        table_.clear();
        acknowledge();
        acknowledge(eraseMs_);
    } else {
        unexpectedBytes_ += 2;
    }
}

void SoundRecorderDevice::frameComplete()
{
    const QByteArray number = mode_ == Mode::InProduct ? frame_.left(2) : QByteArray();
    const QByteArray data = frame_.mid(number.size(), kPageBytes);
    const auto check = static_cast<quint8>(frame_.back());
    frame_.clear();
    state_ = State::Command;

    if (mode_ == Mode::InProduct && frameNumber_ == 0) {
        // The index table: its CRC runs over the 256 table bytes alone.
        if (crcOf(data, 0) != check) {
            ++crcFailures_;
            return;
        }
        table_.clear();
        for (int entry = 0; entry < kTableEntries; ++entry)
            table_.push_back(static_cast<quint8>(data[2 * entry]) << 8 | static_cast<quint8>(data[2 * entry + 1]));
        acknowledge();
        return;
    }
    if (crcOf(data, crcOf(number, 0)) != check) {
        ++crcFailures_;
        if (mode_ == Mode::StandAlone && --pagesLeft_ > 0)
            state_ = State::PageData;
        return;
    }
    if (mode_ == Mode::InProduct) {
        pages_[frameNumber_] = data;
        emit pageStored(-1, frameNumber_);
    } else {
        sounds_[sound_].append(data);
        emit pageStored(sound_, pageCount_ - pagesLeft_);
        if (--pagesLeft_ > 0)
            state_ = State::PageData;
    }
    acknowledge();
}

void SoundRecorderDevice::acknowledge(int delayMs)
{
    ++acknowledgementsDue_;
    if (leftOut_.contains(acknowledgementsDue_))
        return;
    if (paced_) {
        // The answer goes back on the other wire once the last byte has come in.
        const qint64 arrivesAtUs = lineFreeAtUs_ + lineTimeUs(1);
        const qint64 waitUs = std::max<qint64>(0, arrivesAtUs - nowUs());
        delayMs += static_cast<int>((waitUs + 999) / 1000);
    }
    if (delayMs <= 0) {
        sendByte(kAcknowledge);
        return;
    }
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this] { sendByte(kAcknowledge); });
}
