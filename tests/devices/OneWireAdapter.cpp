#include "tests/devices/OneWireAdapter.h"

#include "core/Checksum.h"

namespace {

constexpr quint8 kTimingByte = 0xC1;
constexpr quint8 kDataMode = 0xE1;
constexpr quint8 kCommandMode = 0xE3;
constexpr quint8 kPresence = 0xCD;    // reset answer: chip revision 3, presence pulse
constexpr quint8 kNoPresence = 0xCF;  // reset answer: nobody answered
constexpr quint64 kIdChipSerial = 0x00004A2B1C0D;

}  // namespace

OneWireRom makeOneWireRom(quint8 family, quint64 serial)
{
    OneWireRom rom{};
    rom[0] = family;
    for (std::size_t i = 1; i < 7; ++i)
        rom[i] = static_cast<quint8>(serial >> (8 * (i - 1)));
    rom[7] = Crc8(rom, 7, 0);
    return rom;
}

void OneWireDevice::reset()
{
    state_ = onBus_ ? State::RomCommand : State::Idle;
    romIndex_ = 0;
    functionStarted_ = false;
}

quint8 OneWireDevice::touch(quint8 written)
{
    if (!onBus_)
        return 0xFF;
    switch (state_) {
    case State::RomCommand:
        romIndex_ = 0;
        functionStarted_ = false;
        switch (written) {
        case 0x55: state_ = State::Matching; break;
        case 0xCC: state_ = State::Selected; break;
        case 0x33: state_ = State::ReadingRom; break;
        case 0xF0: state_ = State::Searching; break;
        default: state_ = State::Idle; break;
        }
        return 0xFF;
    case State::Matching:
        if (written != rom_[static_cast<std::size_t>(romIndex_)])
            state_ = State::Idle;
        else if (++romIndex_ == 8)
            state_ = State::Selected;
        return 0xFF;
    case State::ReadingRom: {
        const quint8 out = rom_[static_cast<std::size_t>(romIndex_)];
        if (++romIndex_ == 8)
            state_ = State::Idle;
        return out;
    }
    case State::Selected: {
        const bool first = !functionStarted_;
        functionStarted_ = true;
        return functionByte(written, first);
    }
    case State::Searching:  // bit-by-bit search without the accelerator is not simulated
    case State::Idle: return 0xFF;
    }
    return 0xFF;
}

void OneWireDevice::searchStep(int bit, bool taken)
{
    if (state_ != State::Searching)
        return;
    if (romBit(bit) != taken)
        state_ = State::Idle;
    else if (bit == 63)
        state_ = State::Selected;
}

quint8 OneWireDevice::functionByte(quint8, bool)
{
    return 0xFF;
}

MemoryButton::MemoryButton(quint64 serial) : OneWireDevice(makeOneWireRom(kFamily, serial))
{
}

QByteArray MemoryButton::memory(int address, int length) const
{
    return QByteArray(reinterpret_cast<const char*>(memory_.data()) + address, length);
}

void MemoryButton::setMemory(int address, const QByteArray& bytes)
{
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + address);
}

quint8 MemoryButton::functionByte(quint8 written, bool first)
{
    if (first) {
        step_ = 0;
        if (written == takeOffAtCommand_) {
            takeOffAtCommand_ = -1;
            setOnBus(false);
            command_ = Command::None;
            return 0xFF;
        }
        switch (written) {
        case 0xF0: command_ = Command::ReadMemory; break;
        case 0x0F: command_ = Command::WriteScratchpad; break;
        case 0xAA: command_ = Command::ReadScratchpad; break;
        case 0x55: command_ = Command::CopyScratchpad; break;
        default: command_ = Command::None; break;
        }
        return 0xFF;
    }
    const int step = step_++;
    const int offset = targetAddress_ & 0x1F;
    switch (command_) {
    case Command::ReadMemory: {
        if (step == 0) {
            address_ = written;
            return 0xFF;
        }
        if (step == 1) {
            address_ |= written << 8;
            return 0xFF;
        }
        const quint8 out = address_ < kMemorySize ? memory_[static_cast<std::size_t>(address_)] : 0xFF;
        ++address_;
        if (takeOffAfter_ > 0 && ++bytesRead_ >= takeOffAfter_) {
            takeOffAfter_ = 0;
            setOnBus(false);
        }
        return out;
    }
    case Command::WriteScratchpad:
        if (step == 0) {
            targetAddress_ = written;
            return 0xFF;
        }
        if (step == 1) {
            targetAddress_ = static_cast<quint16>(targetAddress_ | (written << 8));
            endingStatus_ = static_cast<quint8>(0x20 | (targetAddress_ & 0x1F));  // no whole byte yet
            address_ = targetAddress_ & 0x1F;
            ++scratchpadWrites_;
            return 0xFF;
        }
        if (address_ < 32) {
            scratchpad_[static_cast<std::size_t>(address_)] = written;
            endingStatus_ = static_cast<quint8>(address_++);
        }
        return 0xFF;
    case Command::ReadScratchpad:
        if (step == 0)
            return static_cast<quint8>(targetAddress_);
        if (step == 1)
            return static_cast<quint8>(targetAddress_ >> 8);
        if (step == 2)
            return endingStatus_;
        return offset + step - 3 < 32 ? scratchpad_[static_cast<std::size_t>(offset + step - 3)] : 0xFF;
    case Command::CopyScratchpad:
        if (step < 3)
            authorization_[static_cast<std::size_t>(step)] = written;
        if (step == 2 && authorization_[0] == static_cast<quint8>(targetAddress_)
            && authorization_[1] == static_cast<quint8>(targetAddress_ >> 8) && authorization_[2] == endingStatus_
            && !(endingStatus_ & 0x20)) {
            const int page = targetAddress_ & ~0x1F;
            for (int index = offset; index <= (endingStatus_ & 0x1F); ++index) {
                if (page + index < kMemorySize)
                    memory_[static_cast<std::size_t>(page + index)] = scratchpad_[static_cast<std::size_t>(index)];
            }
            endingStatus_ |= 0x80;
            ++copies_;
        }
        return 0xFF;
    case Command::None: return 0xFF;
    }
    return 0xFF;
}

OneWireAdapter::OneWireAdapter(QObject* parent) : PtyDevice(parent)
{
    devices_.push_back(std::make_unique<OneWireDevice>(makeOneWireRom(0x81, kIdChipSerial)));
}

MemoryButton& OneWireAdapter::addButton(quint64 serial)
{
    auto button = std::make_unique<MemoryButton>(serial);
    MemoryButton& added = *button;
    devices_.push_back(std::move(button));
    return added;
}

void OneWireAdapter::powerUp()
{
    mode_ = Mode::PoweredUp;
    escapePending_ = false;
    accelerator_ = false;
}

void OneWireAdapter::answer(quint8 byte)
{
    sendLater(QByteArray(1, static_cast<char>(byte)), answerDelayMs_);
}

void OneWireAdapter::onByte(quint8 byte)
{
    switch (failure_) {
    case Failure::Silent: return;
    case Failure::Garbage: answer(0x00); return;
    case Failure::None: break;
    }
    switch (mode_) {
    case Mode::PoweredUp:
        // The first byte sets the driver's timing and is not answered; any other byte than C1h
        // sets it wrong.
        mode_ = byte == kTimingByte ? Mode::Command : Mode::Confused;
        calibrations_ += mode_ == Mode::Command ? 1 : 0;
        return;
    case Mode::Confused: return;
    case Mode::Command: command(byte); return;
    case Mode::Data: dataByte(byte); return;
    }
}

void OneWireAdapter::command(quint8 byte)
{
    if (!(byte & 0x80)) {
        // Configuration: 0 ppp vvv 1 writes parameter ppp, 0 000 ppp 1 reads it.
        if (!(byte & 0x01))
            return;
        const int parameter = (byte >> 4) & 0x07;
        if (parameter != 0) {
            parameters_[static_cast<std::size_t>(parameter)] = (byte >> 1) & 0x07;
            answer(byte & 0xFE);
        } else {
            answer(static_cast<quint8>((byte & 0xF0) | (parameters_[static_cast<std::size_t>((byte >> 1) & 0x07)] << 1)));
        }
        return;
    }
    if (byte == kDataMode) {
        mode_ = Mode::Data;
        escapePending_ = false;
        return;
    }
    if (byte == kCommandMode)
        return;
    switch ((byte >> 5) & 0x03) {
    case 0: {  // single bit: an idle bus reads back what was written
        const bool one = (byte >> 4) & 0x01;
        answer(static_cast<quint8>((byte & 0xFC) | (one ? 0x03 : 0x00)));
        return;
    }
    case 1:  // search accelerator on or off
        accelerator_ = (byte >> 4) & 0x01;
        searchBit_ = 0;
        searchFailed_ = false;
        return;
    case 2: answer(resetBus()); return;
    default: return;  // pulses: not used on this bus
    }
}

void OneWireAdapter::dataByte(quint8 byte)
{
    if (escapePending_) {
        escapePending_ = false;
        if (byte != kCommandMode) {
            mode_ = Mode::Command;
            command(byte);
            return;
        }
    } else if (byte == kCommandMode) {
        escapePending_ = true;
        return;
    }
    if (accelerator_) {
        answer(searchByte(byte));
        return;
    }
    busBytes_.append(static_cast<char>(byte));
    quint8 line = byte;
    for (const auto& device : devices_)
        line &= device->touch(byte);
    answer(line);
}

quint8 OneWireAdapter::resetBus()
{
    ++resets_;
    bool presence = false;
    for (const auto& device : devices_) {
        device->reset();
        presence = presence || device->onBus();
    }
    return presence ? kPresence : kNoPresence;
}

quint8 OneWireAdapter::searchByte(quint8 directions)
{
    quint8 answer = 0;
    for (int k = 0; k < 4 && searchBit_ < 64; ++k) {
        const int bit = searchBit_++;
        bool discrepancy = true;
        bool taken = true;
        if (!searchFailed_) {
            bool someZero = false;
            bool someOne = false;
            for (const auto& device : devices_) {
                if (device->onBus() && device->searching())
                    (device->romBit(bit) ? someOne : someZero) = true;
            }
            if (!someZero && !someOne) {
                searchFailed_ = true;  // from here on every bit reads as error
            } else if (someZero && someOne) {
                taken = (directions >> (2 * k + 1)) & 0x01;
            } else {
                discrepancy = false;
                taken = someOne;
            }
            for (const auto& device : devices_)
                device->searchStep(bit, taken);
        }
        answer |= static_cast<quint8>((discrepancy ? 1 : 0) << (2 * k));
        answer |= static_cast<quint8>((taken ? 1 : 0) << (2 * k + 1));
    }
    return answer;
}
