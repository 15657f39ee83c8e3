#include "field_tools/ChargingStation.h"

#include "core/Checksum.h"
#include "platform/MsgBox.h"

#include <QThread>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr std::uint8_t kReadMemory = 0xF0;
constexpr std::uint8_t kWriteScratchpad = 0x0F;
constexpr std::uint8_t kReadScratchpad = 0xAA;
constexpr std::uint8_t kCopyScratchpad = 0x55;
constexpr std::uint8_t kReadSlot = 0xFF;
constexpr std::uint8_t kScratchpadOffsetMask = 0x1F;

constexpr std::uint8_t kMagazine = 0;
constexpr std::uint8_t kBandage = 1;
constexpr std::uint8_t kMagazineCharge = 1;
constexpr std::uint8_t kBandageCharge = 5;

// The byte read back, or nothing when the driver failed.
std::optional<std::uint8_t> touch(std::int32_t session, std::uint8_t byte)
{
    const std::int16_t read = TMTouchByte(session, byte);
    if (read < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(read);
}

bool touchAll(std::int32_t session, std::initializer_list<std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [session](std::uint8_t byte) { return touch(session, byte).has_value(); });
}

}  // namespace

void ChargingStation::poll()
{
    if (TMReadDefaultPort(PortNum, PortType) < 1) {
        PortNum = 1;
        PortType = Tmex::kSerialDs2480PortType;
    }
    SessionHandle = TMExtendedStartSession(PortNum, PortType, nullptr);
    if (SessionHandle <= 0) {
        MsgBox::show(QStringLiteral("Error loading button driver"), MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation,
                     QStringLiteral("Button Error"));
        DriverFailed = true;
        return;
    }
    if (!SetupDone) {
        TMSetup(SessionHandle);
        SetupDone = true;
    }
    const std::int16_t found = TMNext(SessionHandle, StateBuffer);
    if (found == 0) {
        // Only the adapter's own chip in a whole pass: the reader is empty, and a button placed
        // on it again is charged again.
        if (DeviceCount == 1) {
            StatusLabel.clear();
            LastRom.fill(0);
        }
        DeviceCount = 0;
    } else if (found == 1) {
        ++DeviceCount;
        TMRomArray rom{};
        TMRom(SessionHandle, StateBuffer, rom);
        if (rom[0] != kAdapterFamily) {
            std::transform(rom.begin(), rom.end(), CurrentRom.begin(),
                           [](std::int16_t byte) { return static_cast<std::uint8_t>(byte); });
            if (CurrentRom != LastRom) {
                StatusLabel.clear();
                if (ChargeButton())
                    LastRom = CurrentRom;
            }
        }
    }
    TMEndSession(SessionHandle);
}

bool ChargingStation::ChargeButton()
{
    std::array<std::uint8_t, kChargePageLength> page{};
    if (ReadPage(CurrentRom, page.data(), kChargePageLength, kChargePageAddress) != 1) {
        StatusLabel = QStringLiteral("iButton could not be read - not charged");
        return false;
    }
    if (Crc8(page, kChargePageLength - 1, 0) != page[kChargePageLength - 1]) {
        const MsgBox::Answer answer =
            MsgBox::show(QStringLiteral("Was this an Ammo Mag iButton?"), MsgBox::Buttons::YesNo,
                         MsgBox::Icon::Exclamation, QStringLiteral("iButton Invalid - Recovering"));
        if (answer == MsgBox::Answer::Yes) {
            page[0] = kMagazine;
            page[2] = 0;
        } else {
            page[0] = kBandage;
        }
    }
    QString charged;
    if (page[0] == kMagazine) {
        page[1] = kMagazineCharge;
        charged = QStringLiteral("Charged Mag OK");
    } else if (page[0] == kBandage) {
        page[1] = kBandageCharge;
        charged = QStringLiteral("Charged Bandage OK");
    } else {
        return true;  // not a chargeable item: left as it is
    }
    if (WritePage(CurrentRom, page.data(), kChargePageLength, kChargePageAddress) != 1) {
        StatusLabel = QStringLiteral("iButton could not be written - not charged");
        return false;
    }
    StatusLabel = charged;
    return true;
}

std::uint8_t ChargingStation::ReadPage(const RomCode&, std::uint8_t* buffer, std::uint8_t length,
                                       std::uint16_t address)
{
    if (TMAccess(SessionHandle, StateBuffer) != 1)
        return 0;
    if (!touchAll(SessionHandle, {kReadMemory, static_cast<std::uint8_t>(address & 0xFF),
                                  static_cast<std::uint8_t>(address >> 8)}))
        return 0;
    for (std::uint8_t i = 0; i < length; ++i) {
        const std::optional<std::uint8_t> byte = touch(SessionHandle, kReadSlot);
        if (!byte)
            return 0;
        buffer[i] = *byte;
    }
    // A button taken off the reader reads as FFh from then on; only one still there at the end
    // of the read gave the whole page.
    return TMStrongAccess(SessionHandle, StateBuffer) == 1 ? 1 : 0;
}

std::uint8_t ChargingStation::WritePage(const RomCode& rom, std::uint8_t* buffer, std::uint8_t length,
                                        std::uint16_t address)
{
    const std::span<std::uint8_t> page(buffer, length);
    page[length - 1] = Crc8(page, length - 1, 0);
    const auto targetLow = static_cast<std::uint8_t>(address & 0xFF);
    const auto targetHigh = static_cast<std::uint8_t>(address >> 8);

    std::vector<std::uint8_t> block(page.begin(), page.end());
    TMAccess(SessionHandle, StateBuffer);
    if (!touchAll(SessionHandle, {kWriteScratchpad, targetLow, targetHigh})
        || TMBlockStream(SessionHandle, block.data(), static_cast<std::int16_t>(length)) != length)
        return 0;

    TMAccess(SessionHandle, StateBuffer);
    std::array<std::uint8_t, 3> authorization{};
    if (!touch(SessionHandle, kReadScratchpad))
        return 0;
    for (std::uint8_t& byte : authorization) {
        const std::optional<std::uint8_t> read = touch(SessionHandle, kReadSlot);
        if (!read)
            return 0;
        byte = *read;
    }
    // The scratchpad must hold the whole page at the target address, or the copy would store a
    // page the button never fully received.
    const auto endingOffset = static_cast<std::uint8_t>(((targetLow & kScratchpadOffsetMask) + length - 1));
    if (authorization[0] != targetLow || authorization[1] != targetHigh || authorization[2] != endingOffset)
        return 0;
    for (std::uint8_t i = 0; i < length; ++i) {
        if (touch(SessionHandle, kReadSlot) != page[i])
            return 0;
    }

    TMAccess(SessionHandle, StateBuffer);
    if (!touchAll(SessionHandle, {kCopyScratchpad, authorization[0], authorization[1], authorization[2]}))
        return 0;
    QThread::msleep(1);

    std::vector<std::uint8_t> stored(length);
    if (ReadPage(rom, stored.data(), length, address) != 1)
        return 0;
    return std::equal(stored.begin(), stored.end(), page.begin()) ? 1 : 0;
}
