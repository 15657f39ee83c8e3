#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using OneWireRom = std::array<quint8, 8>;

// A ROM code with a correct CRC-8 in byte 7: family code and six serial-number bytes (low first).
OneWireRom makeOneWireRom(quint8 family, quint64 serial);

// A device on a 1-Wire bus. After a reset it takes a ROM command: Match ROM (55h + code), Skip
// ROM (CCh), Read ROM (33h) or Search ROM (F0h, resolved bit by bit by the line driver); a selected
// device then takes its own commands.
class OneWireDevice {
public:
    explicit OneWireDevice(const OneWireRom& rom) : rom_(rom) {}
    virtual ~OneWireDevice() = default;

    const OneWireRom& rom() const { return rom_; }
    bool onBus() const { return onBus_; }
    void setOnBus(bool onBus) { onBus_ = onBus; }

    void reset();
    // The master's byte slot: `written` goes out, and the device pulls low the bits it sends 0 in.
    // The byte returned is what the device leaves on the line (FFh when it only listens).
    quint8 touch(quint8 written);

    // Search ROM: whether this device still takes part, and its code bit.
    bool searching() const { return state_ == State::Searching; }
    bool romBit(int bit) const { return (rom_[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1U; }
    // The search took `bit` this way: a device whose code differs drops out; after bit 63 the one left
    // is selected.
    void searchStep(int bit, bool taken);

protected:
    // A byte slot while the device is selected; the first call after a reset is the command byte.
    virtual quint8 functionByte(quint8 written, bool first);

private:
    enum class State { RomCommand, Matching, ReadingRom, Searching, Selected, Idle };

    OneWireRom rom_;
    bool onBus_ = true;
    State state_ = State::Idle;
    int romIndex_ = 0;
    bool functionStarted_ = false;
};

// A memory iButton (family 06h, 512 bytes, 32-byte scratchpad): Read Memory (F0h TA1 TA2, then the
// memory from there on), Write Scratchpad (0Fh TA1 TA2 data), Read Scratchpad (AAh: TA1 TA2 E/S and
// the scratchpad from the target offset on) and Copy Scratchpad (55h and the three authorization
// bytes; copies only when all three match).
class MemoryButton : public OneWireDevice {
public:
    static constexpr int kMemorySize = 512;
    static constexpr quint8 kFamily = 0x06;

    explicit MemoryButton(quint64 serial);

    QByteArray memory(int address, int length) const;
    void setMemory(int address, const QByteArray& bytes);

    // Taken off the reader once this many more memory bytes have been read.
    void takeOffAfterReadBytes(int count)
    {
        takeOffAfter_ = count;
        bytesRead_ = 0;
    }
    // Taken off the reader as the master sends this memory command (0F, AA, 55 or F0).
    void takeOffAtCommand(quint8 command) { takeOffAtCommand_ = command; }
    int copies() const { return copies_; }
    int scratchpadWrites() const { return scratchpadWrites_; }

protected:
    quint8 functionByte(quint8 written, bool first) override;

private:
    enum class Command { None, ReadMemory, WriteScratchpad, ReadScratchpad, CopyScratchpad };

    std::array<quint8, kMemorySize> memory_{};
    std::array<quint8, 32> scratchpad_{};
    quint16 targetAddress_ = 0;
    quint8 endingStatus_ = 0;  // bit 7 AA (copied), bit 5 PF, bits 4-0 ending offset
    Command command_ = Command::None;
    int step_ = 0;
    int address_ = 0;
    std::array<quint8, 3> authorization_{};
    int takeOffAfter_ = 0;
    int bytesRead_ = 0;
    int takeOffAtCommand_ = -1;
    int copies_ = 0;
    int scratchpadWrites_ = 0;
};

// A DS2480B serial 1-Wire line driver on a pseudo-terminal with its bus: after power-up it waits
// for the timing byte C1h (anything else leaves it unable to talk), then takes commands in command
// mode (reset C1h, configuration, single bits, search accelerator B1h/A1h, data mode E1h) and bus
// bytes in data mode (E3h returns to command mode, E3h E3h sends one E3h). Its own identification
// chip (family 81h) is on the bus from the start.
class OneWireAdapter : public PtyDevice {
    Q_OBJECT
public:
    enum class Failure {
        None,
        Silent,   // answers nothing
        Garbage,  // answers every byte with 00h
    };

    explicit OneWireAdapter(QObject* parent = nullptr);

    // The adapter's own chip (family 81h).
    OneWireDevice& idChip() { return *devices_.front(); }
    // A memory button, on the reader from the start unless taken off.
    MemoryButton& addButton(quint64 serial);
    void setFailure(Failure failure) { failure_ = failure; }
    // Holds every answer this long before it reaches the program, as a USB serial converter holds
    // received bytes up to its latency time.
    void setAnswerDelay(int milliseconds) { answerDelayMs_ = milliseconds; }
    // As just powered: the next byte must be the timing byte.
    void powerUp();
    // Takes its power from the port's control lines, as a serial adapter without a supply of its own
    // does, so it is freshly powered each time the program opens the port.
    void powerFromPort() { watchLineOpens(); }

    // Bytes taken in data mode while the accelerator was off: what went onto the bus.
    const QByteArray& busBytes() const { return busBytes_; }
    int resets() const { return resets_; }
    bool calibrated() const { return mode_ != Mode::PoweredUp && mode_ != Mode::Confused; }
    // Timing bytes taken after a power-up.
    int calibrations() const { return calibrations_; }

protected:
    void onByte(quint8 byte) override;
    void onLineOpened() override { powerUp(); }  // watched only while powered from the port

private:
    enum class Mode { PoweredUp, Confused, Command, Data };

    void answer(quint8 byte);
    void command(quint8 byte);
    void dataByte(quint8 byte);
    quint8 resetBus();
    quint8 searchByte(quint8 directions);

    std::vector<std::unique_ptr<OneWireDevice>> devices_;
    Mode mode_ = Mode::PoweredUp;
    bool escapePending_ = false;
    bool accelerator_ = false;
    int searchBit_ = 0;
    bool searchFailed_ = false;
    std::array<quint8, 8> parameters_{};
    Failure failure_ = Failure::None;
    int answerDelayMs_ = 0;
    QByteArray busBytes_;
    int resets_ = 0;
    int calibrations_ = 0;
};
