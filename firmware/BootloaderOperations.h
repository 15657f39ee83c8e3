#pragma once

#include "firmware/BootloaderIni.h"
#include "platform/PicBoot.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// Results of the write and erase operations. Other negative values are the bootloader link's
// failures (PicBoot::Failure), passed on unchanged.
enum BootResult : qint16 {
    BootDone = 1,
    BootBlockMismatch = -12,     // VerifyMemoryBlock: the block just read back differs
    BootAborted = -100,          // BusyFlag was cleared
    BootVerifyErrors = -101,     // at least one block differed; every mismatch is in the error log
    BootWorkFileUnreadable = -102,  // the work file could not be read, or a line is no address line
    BootErrorLogUnwritable = -103,  // the error log cannot be created, or a mismatch not written to it
    BootNoDeviceProfile = -104,  // the device's profile has no usable block sizes
};

// The "PIC24FBOOT" section of P24qp.ini as the window reads it when it loads.
struct BootSettings {
    QString progMem;
    QString eeData;
    QString userId;
    QString config;
    QString errorLog;
    std::int32_t commTimeOut = 0;
    std::int32_t debugLevel = 0;
    std::uint8_t deviceMode = 0;
    std::int16_t maxRetry = 0;
    QString editor;
    std::int32_t userResetVector = 0;
    std::int32_t bootDelay = 0;
    std::int32_t selectDevWin = 0;

    // Reads the keys in the window's order; BootIniError at the first value it cannot take.
    void read(const BootIni& ini);
};

// What the connect learns of the device from its own section of P24qp.ini.
struct DeviceProfile {
    QString name;
    QString id;
    std::int32_t pmRangeLow = 0;
    std::int32_t pmRangeHigh = 0;
    std::int32_t eeRangeLow = 0;
    std::int32_t eeRangeHigh = 0;
    std::int32_t usrRangeLow = 0;
    std::int32_t usrRangeHigh = 0;
    std::int32_t cfgRangeLow = 0;
    std::int32_t cfgRangeHigh = 0;
    std::int32_t userResetVector = 0;
    std::int32_t bootDelay = 0;
    std::uint8_t bytesPerAddr = 0;
    std::int16_t maxPacketSize = 0;
    std::int16_t eraseBlock = 0;
    std::int16_t readBlock = 0;
    std::int16_t writeBlock = 0;
    std::uint8_t deviceType = 0;
    QString resetVector;  // 8 two-digit groups, each followed by a blank

    // Reads section `name`; userresetvector and bootdelay only replace the values held when given.
    void read(const BootIni& ini);
    // Whether writes and erases can be laid out: a known device with block sizes that fit.
    bool usable() const;
};

// Upper-case hexadecimal of `value` (a negative value as its 32-bit two's complement), with "0"
// added in front up to `width` characters.
QString PadHex(std::int64_t value, int width);

// The bootloader connection and the operations on it: block writes with read-back verification,
// erase, version and device-ID reads, and the run command. The write and erase loops keep the
// window's events running between blocks; clearing BusyFlag ends them at the next block.
class PicComms {
public:
    static constexpr int kBufferBytes = 257;

    qint32 PortHandle = 0;
    QString portName;
    std::int32_t bitRate = 9600;
    BootSettings settings;
    DeviceProfile profile;
    QString hexPath;
    std::uint8_t BusyFlag = 0;
    // The folder of the work files and the error log.
    QString workFolder;
    // Shows a progress text ("Writing: 1F00") in the window's status.
    std::function<void(const QString&)> showStatus;

    QString workFilePath(const QString& fileName) const { return workFolder + QLatin1Char('/') + fileName; }

    // Writes the address lines of a work file, read before (nothing when it could not be read).
    qint16 WriteMemoryFile(std::int16_t blockSize, std::uint8_t bytesPerAddr, std::uint8_t cmd,
                           const std::optional<QByteArray>& workFile);
    qint16 VerifyMemoryBlock(BootRequest& request, std::span<const quint8> data);
    qint16 EraseMemoryRange(std::int32_t startAddr, std::int32_t endAddr);
    QString ReadBootVersion();
    QString ReadDeviceId();
    qint16 SendRunMode();

private:
    void status(const QString& text) const;
    bool exemptFromVerify(std::int32_t address) const;
};
