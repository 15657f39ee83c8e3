#include "firmware/BootloaderOperations.h"

#include "core/NumberText.h"
#include "firmware/HexImport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace {

const QString kSettingsSection = QStringLiteral("PIC24FBOOT");
constexpr std::int32_t kDeviceIdAddress = 0xFF0000;
constexpr int kMaxEraseBlocks = 255;
constexpr quint8 kEraseRetries = 5;
constexpr int kLineBytes = 16;
constexpr std::int16_t kLargestWriteBlock = 256;

QString upperHex(std::uint32_t value)
{
    return QString::number(value, 16).toUpper();
}

std::uint32_t littleEndianWord(const quint8* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int64_t rounded(double value)
{
    return NumberText::roundHalfEven(value).value_or(0);
}

}  // namespace

void BootSettings::read(const BootIni& ini)
{
    const QString& s = kSettingsSection;
    progMem = ini.ReadBootIni(s, QStringLiteral("progmem"));
    eeData = ini.ReadBootIni(s, QStringLiteral("eedata"));
    userId = ini.ReadBootIni(s, QStringLiteral("userid"));
    config = ini.ReadBootIni(s, QStringLiteral("config"));
    errorLog = ini.ReadBootIni(s, QStringLiteral("errorlog"));
    commTimeOut = ini.decimal32(s, QStringLiteral("CommTimeOut"));
    debugLevel = ini.decimal32(s, QStringLiteral("debuglevel"));
    deviceMode = ini.decimal8(s, QStringLiteral("devicemode"));
    maxRetry = ini.decimal16(s, QStringLiteral("maxretry"));
    editor = ini.ReadBootIni(s, QStringLiteral("editor"));
    userResetVector = ini.hex(s, QStringLiteral("userresetvector"));
    bootDelay = ini.hex(s, QStringLiteral("bootdelay"));
    selectDevWin = ini.wholeNumber(s, QStringLiteral("selectdevwin"));
}

void DeviceProfile::read(const BootIni& ini)
{
    const QString& s = name;
    pmRangeLow = ini.hex(s, QStringLiteral("pmrangelow"));
    pmRangeHigh = ini.hex(s, QStringLiteral("pmrangehigh"));
    eeRangeLow = ini.hex(s, QStringLiteral("eerangelow"));
    eeRangeHigh = ini.hex(s, QStringLiteral("eerangehigh"));
    usrRangeLow = ini.hex(s, QStringLiteral("usrrangelow"));
    usrRangeHigh = ini.hex(s, QStringLiteral("usrrangehigh"));
    cfgRangeLow = ini.hex(s, QStringLiteral("cfgrangelow"));
    cfgRangeHigh = ini.hex(s, QStringLiteral("cfgrangehigh"));
    if (const QString value = ini.ReadBootIni(s, QStringLiteral("userresetvector")); !value.isEmpty())
        userResetVector = BootIni::hexValue(value);
    if (const QString value = ini.ReadBootIni(s, QStringLiteral("bootdelay")); !value.isEmpty())
        bootDelay = BootIni::hexValue(value);
    bytesPerAddr = ini.decimal8(s, QStringLiteral("bytesperaddr"));
    maxPacketSize = ini.decimal16(s, QStringLiteral("maxpacketsize"));
    eraseBlock = ini.decimal16(s, QStringLiteral("eraseblock"));
    readBlock = ini.decimal16(s, QStringLiteral("readblock"));
    writeBlock = ini.decimal16(s, QStringLiteral("writeblock"));
    deviceType = ini.decimal8(s, QStringLiteral("devicetype"));
}

bool DeviceProfile::usable() const
{
    // Program-memory rows of 256 bytes must end on a write-block boundary.
    const bool writeBlockFits = writeBlock >= kLineBytes && writeBlock <= kLargestWriteBlock
                                && kLargestWriteBlock % writeBlock == 0;
    return !name.isEmpty() && bytesPerAddr > 0 && eraseBlock > 0 && readBlock > 0 && writeBlockFits;
}

QString PadHex(std::int64_t value, int width)
{
    return upperHex(static_cast<std::uint32_t>(value)).rightJustified(width, QLatin1Char('0'));
}

void PicComms::status(const QString& text) const
{
    if (showStatus)
        showStatus(text);
}

bool PicComms::exemptFromVerify(std::int32_t address) const
{
    // 0 and 2 hold the reset vector, which the bootloader keeps as its own.
    return address == 0 || address == 2 || address == profile.userResetVector || address == profile.bootDelay;
}

qint16 PicComms::WriteMemoryFile(std::int16_t blockSize, std::uint8_t bytesPerAddr, std::uint8_t cmd,
                                 const std::optional<QByteArray>& workFile)
{
    const bool flash = cmd == PicBoot::WriteFlash;
    if (bytesPerAddr == 0 || (flash && (blockSize < kLineBytes || blockSize > kLargestWriteBlock
                                        || kLargestWriteBlock % blockSize != 0)))
        return BootNoDeviceProfile;
    if (!workFile)
        return BootWorkFileUnreadable;
    QBuffer file;
    file.setData(*workFile);
    file.open(QIODevice::ReadOnly);
    {
        QFile log(workFilePath(settings.errorLog));
        if (settings.errorLog.isEmpty() || !log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return BootErrorLogUnwritable;
    }

    BusyFlag = 1;
    qint16 result = BootDone;
    bool allVerified = true;
    int filled = 0;
    std::array<quint8, kBufferBytes> buffer{};
    BootRequest request;
    while (!file.atEnd()) {
        QCoreApplication::processEvents();
        const std::optional<HexImport::AddressLine> line = HexImport::parseAddressLine(file.readLine());
        if (BusyFlag == 0) {
            if (result != BootVerifyErrors)
                result = BootAborted;
            break;
        }
        if (!line)
            return BootWorkFileUnreadable;
        request.Command = cmd;
        request.BytesPerAddr = bytesPerAddr;
        request.BlockSize = blockSize;
        request.MaxRetry = settings.maxRetry;
        request.DeviceType = profile.deviceType;
        if (!flash) {
            request.DataLength = kLineBytes;
            request.Address = static_cast<std::int32_t>(line->address / bytesPerAddr);
            std::copy(line->bytes.begin(), line->bytes.end(), buffer.begin());
        } else {
            if (filled == 0) {
                request.DataLength = blockSize;
                request.Address = static_cast<std::int32_t>(line->address / bytesPerAddr);
            }
            std::copy(line->bytes.begin(), line->bytes.end(), buffer.begin() + filled);
            filled += kLineBytes;
            if (filled % request.DataLength != 0)
                continue;
        }

        const qint16 written = WritePIC(PortHandle, request, buffer);
        if (written < 0)
            return written;
        const qint16 verified = VerifyMemoryBlock(request, buffer);
        if (verified == BootBlockMismatch) {
            result = BootVerifyErrors;
            allVerified = false;
        } else if (verified < 0) {
            return verified;
        } else {
            result = BootDone;
        }
        filled = 0;
        status(QStringLiteral("Writing: ") + upperHex(static_cast<std::uint32_t>(request.Address)));
    }
    return allVerified ? result : qint16{BootVerifyErrors};
}

qint16 PicComms::VerifyMemoryBlock(BootRequest& request, std::span<const quint8> data)
{
    QFile log(workFilePath(settings.errorLog));
    if (settings.errorLog.isEmpty() || !log.open(QIODevice::WriteOnly | QIODevice::Append))
        return BootErrorLogUnwritable;
    request.Command = PicBoot::ReadFlash;
    request.BlockSize = profile.readBlock;
    std::array<quint8, kBufferBytes + 3> received{};
    const qint16 count = ReadPIC(PortHandle, request, std::span(received).first(kBufferBytes));
    if (count < 0)
        return count;

    std::array<quint8, kBufferBytes + 3> expected{};
    std::copy_n(data.begin(), std::min(data.size(), expected.size()), expected.begin());
    bool mismatch = false;
    bool logged = true;
    std::int32_t address = request.Address;
    for (int i = 0; i < count; i += 4, address += 2) {
        const std::uint32_t read = littleEndianWord(received.data() + i);
        const std::uint32_t should = littleEndianWord(expected.data() + i);
        if (read == should || exemptFromVerify(address))
            continue;
        const QByteArray line = QStringLiteral("Verify Error at 0x%1 should be: 0x%2 but read: 0x%3\r\n")
                                    .arg(upperHex(static_cast<std::uint32_t>(address)), upperHex(should), upperHex(read))
                                    .toLatin1();
        logged = log.write(line) == line.size() && logged;
        mismatch = true;
    }
    // Buffered lines reach the disk in close(), whose failure error() keeps.
    log.close();
    if (!logged || log.error() != QFileDevice::NoError)
        return BootErrorLogUnwritable;
    return mismatch ? qint16{BootBlockMismatch} : count;
}

qint16 PicComms::EraseMemoryRange(std::int32_t startAddr, std::int32_t endAddr)
{
    if (profile.bytesPerAddr == 0 || profile.eraseBlock <= 0)
        return BootNoDeviceProfile;
    BusyFlag = 1;
    std::int64_t address = startAddr;
    while (address <= endAddr) {
        QCoreApplication::processEvents();
        if (BusyFlag == 0)
            return BootAborted;
        const double blocksLeft = static_cast<double>(endAddr - address + 1) * profile.bytesPerAddr / profile.eraseBlock;
        const int blocks = static_cast<int>(std::clamp<std::int64_t>(rounded(blocksLeft), 1, kMaxEraseBlocks));
        const qint16 result = ErasePIC(PortHandle, static_cast<qint32>(address), static_cast<quint8>(blocks), kEraseRetries);
        if (result < 0)
            return result;
        address += rounded(static_cast<double>(blocks) * profile.eraseBlock / profile.bytesPerAddr);
        status(QStringLiteral("Erasing: ") + upperHex(static_cast<std::uint32_t>(address)));
    }
    return BootDone;
}

QString PicComms::ReadBootVersion()
{
    std::array<quint8, 11> buffer{0x00, 0x02};
    if (SendGetPacket(PortHandle, buffer, 2, 10, 3) <= 0)
        return {};
    return QStringLiteral("v%1.%2").arg(buffer[3]).arg(buffer[2]);
}

QString PicComms::ReadDeviceId()
{
    BootRequest request;
    request.Command = PicBoot::ReadFlash;
    request.DataLength = 4;
    request.Address = kDeviceIdAddress;
    request.BlockSize = 4;
    request.BytesPerAddr = 2;
    request.MaxRetry = settings.maxRetry;
    request.DeviceType = 0;
    std::array<quint8, 11> buffer{};
    if (ReadPIC(PortHandle, request, buffer) <= 0)
        return QStringLiteral("0");
    return QString::number(buffer[1] * 256 + buffer[0]);
}

qint16 PicComms::SendRunMode()
{
    const std::array<quint8, 2> run{0x00, 0x00};
    SendPacket(PortHandle, run);
    return 0;
}
