#pragma once

#include "platform/ByteStream.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

// A DS2480B serial 1-Wire line driver at 9600 bit/s, spoken to over a byte link. The driver has a
// command mode (resets, configuration, the search accelerator) and a data mode in which every byte
// sent is one byte on the 1-Wire bus and comes back as the byte read there. Every answer is awaited
// for a limited time; once the driver failed to answer, every later call fails at once.
class Ds2480Adapter {
public:
    using RomCode = std::array<std::uint8_t, 8>;

    enum class BusReset { Presence, NoPresence, Shorted, AdapterFailed };

    // One pass of the search accelerator: the ROM code of the device it ended on, and for each of
    // the 64 bits whether two devices differed there (or none answered).
    struct SearchPass {
        RomCode rom{};
        std::array<bool, 64> discrepancy{};
    };

    static constexpr int kAnswerTimeoutMs = 100;

    static constexpr std::uint8_t kResetCommand = 0xC1;  // also the timing byte after power-up
    static constexpr std::uint8_t kDataModeCommand = 0xE1;
    static constexpr std::uint8_t kCommandModeCommand = 0xE3;
    static constexpr std::uint8_t kAcceleratorOnCommand = 0xB1;
    static constexpr std::uint8_t kAcceleratorOffCommand = 0xA1;
    static constexpr std::uint8_t kSearchRom = 0xF0;
    static constexpr std::uint8_t kMatchRom = 0x55;

    explicit Ds2480Adapter(ByteStream& link, int answerTimeoutMs = kAnswerTimeoutMs);

    // Calibrates a driver that has just been powered (the timing byte), brings one that was in use
    // back to command mode, sets the bus timing and checks the driver's answers. It awaits only
    // answers that every DS2480B gives. False when it does not answer as a DS2480B at 9600 bit/s.
    bool start();

    BusReset resetBus();

    // Each byte on the bus in data mode; the bytes read back, or nothing when the driver failed.
    std::optional<QByteArray> touchBytes(const QByteArray& bytes);

    // After a reset with presence: Search ROM and one accelerated pass taking, where devices
    // differ, the bit of `directions` (bit n of the code is bit n%8 of byte n/8). Nothing when the
    // driver failed or the pass reports that no device answered; the device found stays selected.
    std::optional<SearchPass> searchPass(const RomCode& directions);

    // Reset and Match ROM: true when a device answered the reset and the command went out whole.
    bool matchRom(const RomCode& rom);

    bool failed() const { return failed_; }

private:
    bool enterCommandMode();
    bool enterDataMode();
    bool send(const QByteArray& bytes);
    // `count` answer bytes, or nothing (and the driver marked failed) when they do not all come.
    std::optional<QByteArray> receive(int count);

    ByteStream& link_;
    int answerTimeoutMs_;
    bool dataMode_ = false;
    bool failed_ = false;
};

// True when byte 7 of the code is the 1-Wire CRC-8 of bytes 0-6 and the family byte is not 0.
bool romCodeValid(const Ds2480Adapter::RomCode& rom);
