#pragma once

#include "tests/devices/PtyDevice.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

// A PIC24F device running its serial bootloader, at the far end of a serial line. It takes framed
// packets <STX><STX><command><data...><checksum><ETX> (STX 55h, ETX 04h, DLE 05h before any of the
// three inside; command, data and checksum add up to 0) and answers each in the same framing:
//
//   00 02 version           -> 00 02 minor major
//   00 00 run               -> no answer; the application runs and the bootloader falls silent
//   01 n A A A read flash   -> the header again, then 4 bytes (low, middle, high, phantom 00) for
//                              each of n instructions, one instruction per 2 device addresses
//   02 n A A A + 4n bytes   -> 02 once written (the phantom byte is not stored)
//   03 n A A A erase        -> 03 once n erase blocks from the block holding the address are erased
//   04 n A A A read EEDATA  -> the header again, then n bytes
//   05 n A A A + n bytes    -> 05
//   06/07 configuration     -> as 04/05 on the configuration bytes
//   08 verify ok            -> 08
// Addresses are 24 bits, low byte first. The device ID sits in program memory at FF0000h. Erased
// program memory reads FF FF FF 00, erased EEDATA FF. A packet with a wrong checksum or an unknown
// command gets no answer. Read-backs can be made to differ at chosen addresses, and replies can be
// withheld. The device can be made slow: it then works on one packet at a time, in the order they
// came, taking in further packets meanwhile, and answers each when its work is done. It can also
// stall on a chosen packet until told to go on, and then answers that packet and every one taken
// meanwhile, in order: a late answer that comes after the host's last time-out.
class Pic24Bootloader : public PtyDevice {
    Q_OBJECT
public:
    static constexpr std::uint32_t kDeviceIdAddress = 0xFF0000;

    Pic24Bootloader(std::uint16_t deviceId, std::uint8_t versionMajor, std::uint8_t versionMinor,
                    std::uint32_t eraseBlockAddresses, QObject* parent = nullptr);

    // The 4 bytes of the instruction at device address `address` (even), as a read returns them.
    std::array<std::uint8_t, 4> instruction(std::uint32_t address) const;
    void setInstruction(std::uint32_t address, std::array<std::uint8_t, 3> bytes);
    std::uint8_t eeDataByte(std::uint32_t address) const;
    // Addresses of every instruction that is not erased.
    std::vector<std::uint32_t> programmedAddresses() const;

    // Reads of this instruction (device address) or EEDATA byte return its first byte inverted.
    void spoilReadBack(std::uint32_t address) { spoiledFlash_.insert(address); }
    void spoilEeDataReadBack(std::uint32_t address) { spoiledEeData_.insert(address); }
    // The next `count` packets get no answer.
    void withholdReplies(int count) { withheld_ = count; }
    void setSilent(bool silent) { silent_ = silent; }
    // Every packet takes `ms` before its answer goes out; an erase takes `microseconds` more per block.
    void setAnswerDelay(int ms) { answerDelayMs_ = ms; }
    void setEraseTimePerBlock(int microseconds) { eraseMicrosecondsPerBlock_ = microseconds; }
    // The device stops before the work of the next packet that begins with `start`, taking in
    // further packets meanwhile, until resume().
    void stallOn(const QByteArray& start) { stallStart_ = start; }
    void resume();
    // Packets taken in whose work is not yet done.
    int answersOwed() const { return static_cast<int>(queued_.size()); }
    // Packets that came while the device still owed an answer to a different packet: a host that
    // sends these can take a late answer for the wrong command.
    int overlappingPackets() const { return overlapping_; }

    struct EraseCall {
        std::uint32_t address;
        int blocks;
    };
    const std::vector<EraseCall>& eraseCalls() const { return eraseCalls_; }
    // Command and data of every valid packet received, in order.
    const std::vector<QByteArray>& packets() const { return packets_; }
    int verifyOkCount() const { return verifyOkCount_; }
    bool running() const { return running_; }

signals:
    void packetReceived(quint8 command);

protected:
    void onByte(quint8 byte) override;

private:
    enum class Receiving { Idle, OneStx, Body, AfterDle };

    void take(const QByteArray& body);
    void startNextQueued();
    void handle(const QByteArray& body);
    void reply(const QByteArray& body);

    std::uint16_t deviceId_;
    std::uint8_t major_;
    std::uint8_t minor_;
    std::uint32_t eraseBlockAddresses_;
    std::map<std::uint32_t, std::array<std::uint8_t, 3>> flash_;
    std::map<std::uint32_t, std::uint8_t> eeData_;
    std::map<std::uint32_t, std::uint8_t> config_;
    std::set<std::uint32_t> spoiledFlash_;
    std::set<std::uint32_t> spoiledEeData_;
    int withheld_ = 0;
    bool silent_ = false;
    bool running_ = false;
    std::vector<EraseCall> eraseCalls_;
    std::vector<QByteArray> packets_;
    int verifyOkCount_ = 0;
    int answerDelayMs_ = 0;
    int eraseMicrosecondsPerBlock_ = 0;
    std::deque<QByteArray> queued_;
    std::optional<QByteArray> stallStart_;
    bool stalled_ = false;
    int overlapping_ = 0;
    Receiving receiving_ = Receiving::Idle;
    QByteArray incoming_;
};
