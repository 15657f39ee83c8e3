// Writes with read-back verification, erase, version and device-ID reads against the simulated
// PIC24 bootloader on a pseudo-terminal.
#include "core/Globals.h"
#include "firmware/BootloaderOperations.h"
#include "firmware/HexImport.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/devices/Pic24Bootloader.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPort = 8;
constexpr std::uint32_t kEraseBlockAddresses = 1024;
constexpr int kCommTimeOut = 200;
// 600 erase blocks of 1024 device addresses: erase calls of 255, 255 and 90 blocks.
constexpr std::uint32_t kLongEraseEnd = 600 * kEraseBlockAddresses - 1;

class BootloaderOperationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        DataPath = testDataFolder();
        QDir().mkpath(DataPath);
        connectTo(0x4105);
    }
    void TearDown() override { ClosePIC(comms_.PortHandle); }

    void connectTo(std::uint16_t deviceId)
    {
        if (comms_.PortHandle > 0)
            ClosePIC(comms_.PortHandle);
        device_ = std::make_unique<Pic24Bootloader>(deviceId, 2, 7, kEraseBlockAddresses);
        ASSERT_TRUE(device_->linkAsComPort(kPort));
        comms_.PortHandle = OpenPIC(QStringLiteral("COM%1").arg(kPort), 57600, kCommTimeOut);
        ASSERT_GT(comms_.PortHandle, 0);
        comms_.workFolder = DataPath;
        comms_.settings.progMem = QStringLiteral("progmem.txt");
        comms_.settings.eeData = QStringLiteral("eedata.txt");
        comms_.settings.errorLog = QStringLiteral("errorlog.txt");
        comms_.settings.maxRetry = 2;
        comms_.profile.name = QStringLiteral("PIC24FTEST");
        comms_.profile.bytesPerAddr = 2;
        comms_.profile.eraseBlock = 2048;
        comms_.profile.readBlock = 128;
        comms_.profile.writeBlock = 256;
        comms_.profile.userResetVector = 0x100;
        comms_.profile.bootDelay = 0x102;
        comms_.showStatus = [this](const QString& text) { statusTexts_.push_back(text); };
    }

    // A HEX file of four 256-byte program rows from HEX address 0 (4 bytes per instruction,
    // phantom bytes 00) and 48 bytes of EEDATA at FE0020h, imported into the work files.
    void importImage()
    {
        program_ = randomBytes(1024, 3);
        for (qsizetype i = 3; i < program_.size(); i += 4)
            program_[i] = 0;
        // A phantom byte that is not 00 never reads back: 00 01 02 83 at device address 180h.
        program_.replace(0x300, 4, QByteArray("\x00\x01\x02\x83", 4));
        eeData_ = randomBytes(48, 4);
        QByteArray hex;
        for (int at = 0; at < program_.size(); at += 32)
            hex += hexRecord(0, at, program_.mid(at, 32));
        hex += hexRecord(4, 0, QByteArray("\x00\xFE", 2)) + hexRecord(0, 0x20, eeData_) + kHexEndRecord;
        const QString path = DataPath + QStringLiteral("/image.hex");
        ASSERT_TRUE(writeWholeFile(path, hex));
        ASSERT_EQ(HexImport::SplitHexFile(path, {comms_.workFilePath(comms_.settings.progMem),
                                                 comms_.workFilePath(comms_.settings.eeData),
                                                 comms_.workFilePath(QStringLiteral("config.txt"))}),
                  1);
    }

    QByteArray errorLog() const { return readWholeFile(comms_.workFilePath(comms_.settings.errorLog)); }

    // A work file as the window reads it before a write: nothing when it is absent.
    std::optional<QByteArray> workFile(const QString& name) const
    {
        const QString path = comms_.workFilePath(name);
        return QFile::exists(path) ? std::optional(readWholeFile(path)) : std::nullopt;
    }
    qint16 writeFlash() { return comms_.WriteMemoryFile(comms_.profile.writeBlock, comms_.profile.bytesPerAddr, 2, workFile(comms_.settings.progMem)); }
    qint16 writeEeData() { return comms_.WriteMemoryFile(1, 1, 5, workFile(comms_.settings.eeData)); }

    std::unique_ptr<Pic24Bootloader> device_;
    PicComms comms_;
    QByteArray program_;
    QByteArray eeData_;
    std::vector<QString> statusTexts_;
};

TEST_F(BootloaderOperationsTest, WritesFlashAndEeDataAndLogsOnlyMismatchesOutsideTheExemptAddresses)
{
    importImage();
    device_->spoilReadBack(0x0);    // reset vector: the bootloader's own
    device_->spoilReadBack(0x100);  // userresetvector
    device_->spoilReadBack(0x102);  // bootdelay
    device_->spoilReadBack(0x1C2);  // an ordinary instruction

    EXPECT_EQ(writeFlash(), BootVerifyErrors);
    for (std::uint32_t address = 0; address < 0x200; address += 2) {
        const auto written = device_->instruction(address);
        for (std::uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(written[i], static_cast<quint8>(program_[2 * address + i])) << address;
    }
    const auto word = [this](int address) {
        const auto at = [this, address](int i) { return static_cast<quint8>(program_[2 * address + i]); };
        return at(0) | at(1) << 8 | at(2) << 16 | static_cast<std::uint32_t>(at(3)) << 24;
    };
    const QString expectedLog = QStringLiteral("Verify Error at 0x180 should be: 0x83020100 but read: 0x20100\r\n"
                                               "Verify Error at 0x1C2 should be: 0x%1 but read: 0x%2\r\n")
                                    .arg(QString::number(word(0x1C2), 16).toUpper(),
                                         QString::number(word(0x1C2) ^ 0xFF, 16).toUpper());
    EXPECT_EQ(QString::fromLatin1(errorLog()), expectedLog);
    EXPECT_EQ(statusTexts_, (std::vector<QString>{QStringLiteral("Writing: 0"), QStringLiteral("Writing: 80"),
                                                  QStringLiteral("Writing: 100"), QStringLiteral("Writing: 180")}));

    // The EEDATA write empties the log first: it then holds the EEDATA mismatches only.
    EXPECT_EQ(writeEeData(), BootDone);
    for (qsizetype i = 0; i < eeData_.size(); ++i)
        ASSERT_EQ(device_->eeDataByte(0xFE0020 + static_cast<std::uint32_t>(i)), static_cast<quint8>(eeData_[i])) << i;
    EXPECT_TRUE(errorLog().isEmpty());
    // Three lines: per line 16 one-byte writes and one read-back.
    int writes = 0;
    int reads = 0;
    for (const QByteArray& packet : device_->packets()) {
        writes += packet[0] == 0x05 ? 1 : 0;
        reads += packet[0] == 0x04 ? 1 : 0;
    }
    EXPECT_EQ(writes, 48);
    EXPECT_EQ(reads, 3);
}

TEST_F(BootloaderOperationsTest, EmptyWorkFileWritesNothing)
{
    ASSERT_TRUE(writeWholeFile(comms_.workFilePath(comms_.settings.progMem), QByteArray()));
    EXPECT_EQ(writeFlash(), BootDone);
    EXPECT_TRUE(device_->packets().empty());
}

TEST_F(BootloaderOperationsTest, AbortEndsTheWriteAtTheNextLine)
{
    importImage();
    comms_.showStatus = [this](const QString&) { comms_.BusyFlag = 0; };
    EXPECT_EQ(writeFlash(), BootAborted);
    EXPECT_EQ(device_->programmedAddresses().size(), 64u);  // one block of 64 instructions

    device_->spoilReadBack(0x10);
    EXPECT_EQ(writeFlash(), BootVerifyErrors);  // aborted after a mismatch: the mismatch counts
}

// The error log on a disk with room for it, with none, and with room for part of it only.
struct LogDiskCase {
    const char* name;
    qint64 roomLeft;  // free bytes left once the work files are in; below 0, as much as the disk has
    bool everyInstructionDiffers;
    qint16 result;
};

void PrintTo(const LogDiskCase& logDisk, std::ostream* out)
{
    *out << logDisk.name;
}

class BootloaderErrorLogDisk : public BootloaderOperationsTest, public testing::WithParamInterface<LogDiskCase> {};

TEST_P(BootloaderErrorLogDisk, MismatchesAreReportedAsLoggedOnlyWhenTheWholeLogWasWritten)
{
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.isValid());
    comms_.workFolder = disk.path();
    importImage();
    // With the image's own phantom-byte mismatch at 180h: four lines, or one for every instruction.
    std::vector<std::uint32_t> spoiled{0x40, 0x42, 0x1C2};
    if (GetParam().everyInstructionDiffers) {
        spoiled.clear();
        for (std::uint32_t address = 4; address < 0x200; address += 2) {
            if (address != 0x100 && address != 0x102 && address != 0x180)
                spoiled.push_back(address);
        }
    }
    for (const std::uint32_t address : spoiled)
        device_->spoilReadBack(address);
    if (GetParam().roomLeft >= 0) {
        ASSERT_TRUE(disk.fillLeaving(GetParam().roomLeft));
    }

    EXPECT_EQ(writeFlash(), GetParam().result);
    if (GetParam().result == BootVerifyErrors) {
        const QList<QByteArray> lines = errorLog().split('\n');
        EXPECT_EQ(lines.size(), static_cast<qsizetype>(spoiled.size()) + 2) << errorLog().toStdString();
        EXPECT_TRUE(lines.last().isEmpty());
        for (const QByteArray& line : lines.first(lines.size() - 1))
            EXPECT_TRUE(line.startsWith("Verify Error at 0x") && line.endsWith('\r')) << line.toStdString();
        // A mismatch does not stop the write.
        EXPECT_EQ(device_->programmedAddresses().size(), 256u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, BootloaderErrorLogDisk,
    testing::Values(LogDiskCase{"room_for_the_log", -1, false, BootVerifyErrors},
                    LogDiskCase{"room_for_the_log_of_every_instruction", -1, true, BootVerifyErrors},
                    LogDiskCase{"full", 0, false, BootErrorLogUnwritable},
                    // One page: the first block's lines fit, the second block's no longer do.
                    LogDiskCase{"room_for_part_of_the_log", 4096, true, BootErrorLogUnwritable}),
    [](const testing::TestParamInfo<LogDiskCase>& info) { return info.param.name; });

struct EraseCase {
    std::int32_t start;
    std::int32_t end;
    std::vector<std::pair<std::uint32_t, int>> calls;
};

class BootloaderErase : public BootloaderOperationsTest, public testing::WithParamInterface<EraseCase> {};

TEST_P(BootloaderErase, ErasesInCallsOfAtMost255Blocks)
{
    comms_.profile.eraseBlock = 16;  // 8 device addresses a block
    EXPECT_EQ(comms_.EraseMemoryRange(GetParam().start, GetParam().end), BootDone);
    std::vector<std::pair<std::uint32_t, int>> calls;
    for (const auto& call : device_->eraseCalls())
        calls.emplace_back(call.address, call.blocks);
    EXPECT_EQ(calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, BootloaderErase,
    testing::Values(EraseCase{0, 4799, {{0, 255}, {2040, 255}, {4080, 90}}},  // 600 blocks
                    EraseCase{0x800, 0x802, {{0x800, 1}}},                    // under half a block
                    EraseCase{0x200, 0x2FF, {{0x200, 32}}}));

TEST_F(BootloaderOperationsTest, EraseStopsWhenAborted)
{
    comms_.profile.eraseBlock = 16;
    comms_.showStatus = [this](const QString&) { comms_.BusyFlag = 0; };
    EXPECT_EQ(comms_.EraseMemoryRange(0, 4799), BootAborted);
    EXPECT_EQ(device_->eraseCalls().size(), 1u);
}

TEST_F(BootloaderOperationsTest, DeviceIdsReadUnsignedAndTheVersionAsMajorDotMinor)
{
    for (const auto& [id, text] : {std::pair{0x8A12, "35346"}, std::pair{0xFFFF, "65535"}, std::pair{0x0412, "1042"}}) {
        connectTo(static_cast<std::uint16_t>(id));
        EXPECT_EQ(comms_.ReadDeviceId(), QLatin1String(text));
    }
    EXPECT_EQ(comms_.ReadBootVersion(), QStringLiteral("v2.7"));
}

TEST_F(BootloaderOperationsTest, SilentDeviceGivesNoVersionAndIdZeroAndFailsTheWrite)
{
    importImage();
    device_->withholdReplies(1);
    EXPECT_EQ(comms_.ReadBootVersion(), QStringLiteral("v2.7"));  // answered on the retry
    device_->setSilent(true);
    EXPECT_EQ(comms_.ReadBootVersion(), QString());
    EXPECT_EQ(comms_.ReadDeviceId(), QStringLiteral("0"));
    EXPECT_EQ(writeFlash(), PicBoot::NoReply);
}

TEST_F(BootloaderOperationsTest, RunModeLeavesTheBootloader)
{
    EXPECT_EQ(comms_.SendRunMode(), 0);
    ASSERT_TRUE(device_->waitForReceived(6, 2000));
    EXPECT_TRUE(device_->running());
}

TEST_F(BootloaderOperationsTest, WriteEndsWithAFailureWhenItsFilesOrTheProfileCannotServe)
{
    EXPECT_EQ(writeFlash(), BootWorkFileUnreadable);  // no import yet
    importImage();
    ASSERT_TRUE(QDir().mkpath(comms_.workFilePath(comms_.settings.errorLog)));
    EXPECT_EQ(writeFlash(), BootErrorLogUnwritable);
    comms_.settings.errorLog = QStringLiteral("errorlog2.txt");
    EXPECT_EQ(comms_.WriteMemoryFile(0, 2, 2, workFile(comms_.settings.progMem)), BootNoDeviceProfile);
    EXPECT_EQ(comms_.WriteMemoryFile(256, 0, 2, workFile(comms_.settings.progMem)), BootNoDeviceProfile);
    comms_.profile.eraseBlock = 0;
    EXPECT_EQ(comms_.EraseMemoryRange(0, 100), BootNoDeviceProfile);
    EXPECT_TRUE(device_->packets().empty());
}

// A device slower than the read time-out gets every command again; the answers owed to the
// sendings must all come in before the call returns, or a later command takes one for its own.
// A device that stalls on a command until the call has given up answers every sending of it late,
// in order: the command given again, whose answer cannot be told from those, lets them arrive
// before it goes out.
enum class SlowOperation { Erase, WriteFlash, Version, DeviceId };

struct SlowDeviceCase {
    const char* name;
    SlowOperation operation;
    int answerDelayMs;
    int eraseMicrosecondsPerBlock;
    QByteArray stalledOnFirstTry = {};  // the start of the packet the device stalls on
};

class BootloaderSlowDevice : public BootloaderOperationsTest, public testing::WithParamInterface<SlowDeviceCase> {};

TEST_P(BootloaderSlowDevice, AnswersAreCountedOnlyForTheirOwnCommand)
{
    const SlowDeviceCase& c = GetParam();
    importImage();
    // One instruction in the range of each erase call.
    for (const std::uint32_t address : {0x10u, 255 * kEraseBlockAddresses + 0x10, kLongEraseEnd - 1})
        device_->setInstruction(address, {0x12, 0x34, 0x56});
    device_->setAnswerDelay(c.answerDelayMs);
    device_->setEraseTimePerBlock(c.eraseMicrosecondsPerBlock);
    const auto erase = [this] { return comms_.EraseMemoryRange(0, static_cast<std::int32_t>(kLongEraseEnd)); };
    if (!c.stalledOnFirstTry.isEmpty()) {
        device_->stallOn(c.stalledOnFirstTry);
        EXPECT_EQ(c.stalledOnFirstTry.front() == PicBoot::EraseFlash ? erase() : writeFlash(), PicBoot::NoReply);
        device_->resume();
    }

    switch (c.operation) {
    case SlowOperation::Erase:
        EXPECT_EQ(erase(), BootDone);
        // Erased to the end before the erase reports done.
        EXPECT_TRUE(device_->programmedAddresses().empty());
        break;
    case SlowOperation::WriteFlash:
        // Only the image's phantom byte that is not 00 differs.
        EXPECT_EQ(writeFlash(), BootVerifyErrors);
        EXPECT_EQ(errorLog(), QByteArray("Verify Error at 0x180 should be: 0x83020100 but read: 0x20100\r\n"));
        break;
    case SlowOperation::Version:
        EXPECT_EQ(comms_.ReadBootVersion(), QStringLiteral("v2.7"));
        break;
    case SlowOperation::DeviceId:
        EXPECT_EQ(comms_.ReadDeviceId(), QStringLiteral("16645"));
        break;
    }
    EXPECT_EQ(device_->answersOwed(), 0);
    EXPECT_EQ(device_->overlappingPackets(), 0);
    if (c.operation == SlowOperation::Erase) {
        std::vector<std::uint32_t> ranges;
        for (const auto& call : device_->eraseCalls()) {
            if (ranges.empty() || ranges.back() != call.address)
                ranges.push_back(call.address);
        }
        EXPECT_EQ(ranges, (std::vector<std::uint32_t>{0, 255 * kEraseBlockAddresses, 510 * kEraseBlockAddresses}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timing, BootloaderSlowDevice,
    testing::Values(
        // 1.4 ms a block: 357 ms for 255 blocks, beyond the time-out; 126 ms for the last 90.
        SlowDeviceCase{"erase longer than the time-out", SlowOperation::Erase, 0, 1400},
        SlowDeviceCase{"erase answered just after the time-out", SlowOperation::Erase, kCommTimeOut + 50, 0},
        SlowDeviceCase{"write and read-back answered just after the time-out", SlowOperation::WriteFlash,
                       kCommTimeOut + 50, 0},
        SlowDeviceCase{"version answered just after the time-out", SlowOperation::Version, kCommTimeOut + 50, 0},
        SlowDeviceCase{"device ID answered just after the time-out", SlowOperation::DeviceId, kCommTimeOut + 50, 0},
        // Every packet takes a while: the device still works on the late ones when the first comes out.
        SlowDeviceCase{"erase repeated after one that gave up", SlowOperation::Erase, kCommTimeOut / 4, 0,
                       QByteArray(1, PicBoot::EraseFlash)},
        SlowDeviceCase{"write after one that gave up", SlowOperation::WriteFlash, kCommTimeOut / 4, 0,
                       QByteArray(1, PicBoot::WriteFlash)},
        SlowDeviceCase{"write after an erase that gave up", SlowOperation::WriteFlash, kCommTimeOut / 4, 0,
                       QByteArray(1, PicBoot::EraseFlash)}),
    [](const testing::TestParamInfo<SlowDeviceCase>& info) {
        return QString::fromLatin1(info.param.name).replace(' ', '_').replace('-', '_').toStdString();
    });

TEST(PadHex, PadsUpperCaseDigitsAndShowsNegativeValuesAsTwosComplement)
{
    EXPECT_EQ(PadHex(0xAB, 2), QStringLiteral("AB"));
    EXPECT_EQ(PadHex(0x5, 2), QStringLiteral("05"));
    EXPECT_EQ(PadHex(0x1F0010, 6), QStringLiteral("1F0010"));
    EXPECT_EQ(PadHex(-1, 2), QStringLiteral("FFFFFFFF"));
}

}  // namespace
