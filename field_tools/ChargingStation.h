#pragma once

#include "platform/Tmex.h"

#include <QString>

#include <array>
#include <cstdint>

// The iButton charging station behind the charging window: one poll of the 1-Wire adapter at a
// time, each advancing the search by one device, and every memory button newly placed on the
// reader read, checked, charged as magazine or bandage and written back. A page that cannot be
// read, or a write that the button does not confirm, is reported on the status line and never
// reported as charged.
class ChargingStation {
public:
    using RomCode = std::array<std::uint8_t, 8>;

    static constexpr std::uint16_t kChargePageAddress = 0x0020;
    static constexpr std::uint8_t kChargePageLength = 32;
    static constexpr std::uint8_t kAdapterFamily = 0x81;

    // One tick: its own session from start to end. After the driver could not be loaded
    // DriverFailed is set and the window stops polling.
    void poll();

    // Reads, checks, charges and writes back the page of the device just found. True when the
    // button is done with (charged, or of a type that is not charged); false when it could not
    // be read or written, so that it is tried again.
    bool ChargeButton();

    // 1 when the page was read and the device was still there at its end, 0 otherwise.
    std::uint8_t ReadPage(const RomCode& rom, std::uint8_t* buffer, std::uint8_t length, std::uint16_t address);
    // Puts the CRC into the last byte and writes the buffer through the scratchpad. 1 when the
    // scratchpad held the page and the memory read back equals it after the copy, 0 otherwise.
    std::uint8_t WritePage(const RomCode& rom, std::uint8_t* buffer, std::uint8_t length, std::uint16_t address);

    std::int16_t PortNum = 0;
    std::int16_t PortType = 0;
    std::int32_t SessionHandle = 0;
    bool SetupDone = false;
    TMStateBuffer StateBuffer{};
    bool DriverFailed = false;
    RomCode CurrentRom{};
    RomCode LastRom{};
    std::int16_t DeviceCount = 0;
    QString StatusLabel;
};
