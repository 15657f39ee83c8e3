// The HEX check and the split into address-line work files.
#include "firmware/HexImport.h"
#include "platform/AtomicFile.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/OfficeSupport.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using HexImport::erasedByte;

const QByteArray& kEndRecord = kHexEndRecord;

class HexImportTest : public testing::Test {
protected:
    QString path(const char* name) const { return folder_.filePath(QLatin1String(name)); }
    HexImport::WorkFiles workFiles() const { return {path("progmem.txt"), path("eedata.txt"), path("config.txt")}; }

    // Every byte of a work file by address; fails the test on a line that is not an address line.
    static std::map<std::uint32_t, std::uint8_t> memoryOf(const QString& file, std::vector<std::uint32_t>* lineAddresses = nullptr)
    {
        std::map<std::uint32_t, std::uint8_t> memory;
        for (const QByteArray& line : readWholeFile(file).split('\n')) {
            if (line.isEmpty())
                continue;
            EXPECT_EQ(line.size(), 56) << line.toStdString();  // 55 characters and CR
            EXPECT_TRUE(line.endsWith('\r'));
            const auto parsed = HexImport::parseAddressLine(line);
            if (!parsed) {
                ADD_FAILURE() << "not an address line: " << line.toStdString();
                continue;
            }
            if (lineAddresses)
                lineAddresses->push_back(parsed->address);
            for (std::uint32_t i = 0; i < 16; ++i)
                memory[parsed->address + i] = parsed->bytes[i];
        }
        return memory;
    }

    // srec_cat makes the HEX file from binaries at byte offsets, in records of `recordBytes`.
    QString hexFromBinaries(const std::vector<std::pair<QByteArray, std::uint32_t>>& pieces, int recordBytes,
                            const QStringList& outputOptions = {})
    {
        QStringList arguments;
        int index = 0;
        for (const auto& [content, offset] : pieces) {
            const QString binary = path("piece") + QString::number(index++) + QStringLiteral(".bin");
            EXPECT_TRUE(writeWholeFile(binary, content));
            arguments << binary << QStringLiteral("-binary") << QStringLiteral("-offset")
                      << QStringLiteral("0x") + QString::number(offset, 16);
        }
        const QString hex = path("image.hex");
        arguments << QStringLiteral("-o") << hex << QStringLiteral("-intel")
                  << QStringLiteral("-obs=%1").arg(recordBytes) << outputOptions;
        QProcess srecCat;
        srecCat.start(QStringLiteral("srec_cat"), arguments);
        EXPECT_TRUE(srecCat.waitForFinished(10000)) << "srec_cat (package srecord) is needed";
        EXPECT_EQ(srecCat.exitCode(), 0) << srecCat.readAllStandardError().toStdString();
        return hex;
    }

    QTemporaryDir folder_;
};

struct CheckCase {
    const char* name;
    QByteArray content;
    qint16 result;
};

class HexCheck : public HexImportTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(HexCheck, GivesItsCode)
{
    const QString file = path("check.hex");
    ASSERT_TRUE(writeWholeFile(file, GetParam().content));
    EXPECT_EQ(HexImport::CheckHexFile(file), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HexCheck,
    testing::Values(
        CheckCase{"only_end_record", ":00000001FF", 1},
        CheckCase{"blank_and_tab_lines_first", "\r\n \r\n\t:junk after a tab\r\n" + hexRecord(0, 0, "\x01\x02") + kEndRecord, 1},
        CheckCase{"nothing_after_end_looked_at", kEndRecord + "garbage", 1},
        CheckCase{"empty", "", -1},
        CheckCase{"checksum_off_by_one", ":0400000001020304F3\r\n" + kEndRecord, -3},
        CheckCase{"record_cut_short", ":0400000001020304\r\n" + kEndRecord, -3},
        CheckCase{"line_starting_with_a_letter", hexRecord(0, 0, "\x01") + "S1130000\r\n" + kEndRecord, -4},
        CheckCase{"no_end_record", hexRecord(0, 0, "\x01\x02\x03\x04"), -5}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(HexImportTest, FileThatCannotBeReadGivesMinusSix)
{
    EXPECT_EQ(HexImport::CheckHexFile(path("missing.hex")), -6);
    EXPECT_EQ(HexImport::CheckHexFile(folder_.path()), -6);
}

TEST_F(HexImportTest, FailedCheckIsShownAndLeavesTheWorkFilesAlone)
{
    const HexImport::WorkFiles files = workFiles();
    ASSERT_TRUE(writeWholeFile(files.progMem, "earlier import\r\n"));
    ASSERT_TRUE(writeWholeFile(path("bad.hex"), ":0400000001020304F3\r\n" + kEndRecord));
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("bad.hex"), files), -3);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("-3"));
    EXPECT_EQ(boxes.shown()[0].buttons, MsgBox::Buttons::Ok);
    EXPECT_EQ(readWholeFile(files.progMem), QByteArray("earlier import\r\n"));
    EXPECT_FALSE(QFile::exists(files.eeData));
}

// Program memory of three pieces made by srec_cat in records of 20 bytes, so that lines start off
// the 16-byte grid and overlap: a piece crossing a 64 KB boundary (extended address records), a
// row of the erased pattern, and a short piece in a row of its own; EEDATA at FE0000h.
TEST_F(HexImportTest, WorkFilesHoldExactlyTheBinarysBytesInWholeOrderedRows)
{
    QByteArray program = randomBytes(0x600, 7);
    QByteArray erasedRow;
    for (int i = 0; i < 256; ++i)
        erasedRow.append(static_cast<char>(erasedByte(static_cast<std::uint32_t>(i))));
    const QByteArray shortPiece = randomBytes(12, 8);
    const QByteArray eeData = randomBytes(40, 9);
    const std::uint32_t programAt = 0xFF00;
    const std::uint32_t erasedAt = 0x20000;
    const std::uint32_t shortAt = 0x30104;
    const std::uint32_t eeDataAt = 0xFE0010;
    const QString hex = hexFromBinaries(
        {{eeData, eeDataAt}, {shortPiece, shortAt}, {erasedRow, erasedAt}, {program, programAt}}, 20);

    EXPECT_EQ(HexImport::SplitHexFile(hex, workFiles()), 1);

    std::vector<std::uint32_t> lineAddresses;
    const auto memory = memoryOf(workFiles().progMem, &lineAddresses);
    std::map<std::uint32_t, std::uint8_t> expected;
    const auto place = [&expected](const QByteArray& content, std::uint32_t at) {
        for (qsizetype i = 0; i < content.size(); ++i)
            expected[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(content[i]);
    };
    place(program, programAt);
    place(shortPiece, shortAt);
    // Rows 00FF00..0104FF and 030100: whole rows, the bytes no piece gave erased.
    std::vector<std::uint32_t> expectedLines;
    for (std::uint32_t row : {0xFF00u, 0x10000u, 0x10100u, 0x10200u, 0x10300u, 0x10400u, 0x30100u}) {
        for (std::uint32_t line = row; line < row + 256; line += 16)
            expectedLines.push_back(line);
        for (std::uint32_t address = row; address < row + 256; ++address)
            expected.try_emplace(address, erasedByte(address));
    }
    EXPECT_EQ(lineAddresses, expectedLines);
    EXPECT_EQ(memory, expected);

    std::vector<std::uint32_t> eeLines;
    const auto eeMemory = memoryOf(workFiles().eeData, &eeLines);
    for (qsizetype i = 0; i < eeData.size(); ++i)
        EXPECT_EQ(eeMemory.at(eeDataAt + static_cast<std::uint32_t>(i)), static_cast<std::uint8_t>(eeData[i]));
    EXPECT_EQ(eeLines.front(), eeDataAt);
    EXPECT_TRUE(readWholeFile(workFiles().config).isEmpty());
}

TEST_F(HexImportTest, ShortRecordsFillTheirLinesWithTheErasedPattern)
{
    const QByteArray hex = hexRecord(0, 0x0000, "\x01\x02\x03\x04") + hexRecord(0, 0x0080, "\x11\x12\x13\x14\x15\x16\x17\x18")
                           + hexRecord(0, 0x0088, "\x21\x22\x23\x24\x25\x26\x27\x28") + hexRecord(4, 0, QByteArray("\x01\xF0", 2))
                           + hexRecord(0, 0x0013, "\xAA") + kEndRecord;
    ASSERT_TRUE(writeWholeFile(path("short.hex"), hex));
    EXPECT_EQ(HexImport::SplitHexFile(path("short.hex"), workFiles()), 1);
    const QList<QByteArray> lines = readWholeFile(workFiles().progMem).split('\n');
    ASSERT_EQ(lines.size(), 17);  // one row and the empty text after the last CR LF
    EXPECT_EQ(lines[0], "000000 01 02 03 04 FF FF FF 00 FF FF FF 00 FF FF FF 00 \r");
    EXPECT_EQ(lines[1], "000010 FF FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 \r");
    EXPECT_EQ(lines[8], "000080 11 12 13 14 15 16 17 18 21 22 23 24 25 26 27 28 \r");
    // Configuration addresses have 7 digits; the line keeps them all.
    EXPECT_EQ(readWholeFile(workFiles().config),
              "1F00010 AA FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 \r\n");
}

struct OverlapCase {
    const char* name;
    QByteArray records;
    QByteArray rowStart;  // the row's first bytes; the rest of row 000000 is erased
};

class HexOverlap : public HexImportTest, public testing::WithParamInterface<OverlapCase> {};

// Records that overlap: a byte a record gives is never replaced by the erased filler of another
// record's line; where records give the same byte, the later-starting line wins, and of two lines
// starting together the later in the file; where no record gives a byte, the filler of the last
// line over it stays, its pattern counted from its record's first byte.
TEST_P(HexOverlap, RecordBytesOutlastOtherRecordsFiller)
{
    ASSERT_TRUE(writeWholeFile(path("overlap.hex"), GetParam().records + kEndRecord));
    ASSERT_EQ(HexImport::SplitHexFile(path("overlap.hex"), workFiles()), 1);
    std::vector<std::uint32_t> lineAddresses;
    const auto memory = memoryOf(workFiles().progMem, &lineAddresses);
    ASSERT_EQ(lineAddresses.size(), 16u);
    EXPECT_EQ(lineAddresses.front(), 0u);
    const QByteArray& rowStart = GetParam().rowStart;
    for (std::uint32_t address = 0; address < 256; ++address) {
        const int expected = address < static_cast<std::uint32_t>(rowStart.size()) ? static_cast<std::uint8_t>(rowStart[address])
                                                                                    : erasedByte(address);
        EXPECT_EQ(static_cast<int>(memory.at(address)), expected) << std::hex << "address " << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexOverlap,
    testing::Values(
        // A two-byte patch at 06h inside a 32-byte image at 00h.
        OverlapCase{"patch_inside_an_image_line",
                    hexRecord(0, 0x00, QByteArray::fromHex("404142434445464748494A4B4C4D4E4F"))
                        + hexRecord(0, 0x10, QByteArray::fromHex("505152535455565758595A5B5C5D5E5F"))
                        + hexRecord(0, 0x06, QByteArray::fromHex("C1C2")),
                    QByteArray::fromHex("404142434445C1C248494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F")},
        // 12 bytes at 03h, then 3 bytes at 05h: 08h..0Eh stay the first record's; 0Fh..14h hold the
        // second one's filler (counted from 05h), not the first one's.
        OverlapCase{"unaligned_records",
                    hexRecord(0, 0x03, QByteArray::fromHex("6162636465666768696A6B6C"))
                        + hexRecord(0, 0x05, QByteArray::fromHex("D1D2D3")),
                    QByteArray::fromHex("FFFFFF6162D1D2D3666768696A6B6CFF00FFFFFF00")},
        // 8 bytes at 20h, then 4 bytes at 20h: the later record wins 20h..23h only.
        OverlapCase{"equal_starts_later_in_the_file_wins",
                    hexRecord(0, 0x20, QByteArray::fromHex("7172737475767778")) + hexRecord(0, 0x20, QByteArray::fromHex("E1E2E3E4")),
                    QByteArray::fromHex("FFFFFF00FFFFFF00FFFFFF00FFFFFF00" "FFFFFF00FFFFFF00FFFFFF00FFFFFF00"
                                        "E1E2E3E475767778FFFFFF00FFFFFF00")},
        // 6 bytes at 00h, then 2 bytes at 01h: 06h..10h, given by no record, hold the second
        // record's filler (00 at 08h, 0Ch, 10h), as before.
        OverlapCase{"later_filler_where_no_record_gives_a_byte",
                    hexRecord(0, 0x00, QByteArray::fromHex("313233343536")) + hexRecord(0, 0x01, QByteArray::fromHex("9192")),
                    QByteArray::fromHex("319192343536FFFF00FFFFFF00FFFFFF00")}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// The later-starting line wins every byte it gives, and only those.
TEST_F(HexImportTest, GivenBytesOfALineDecideWhatItReplaces)
{
    const auto lines = [](int secondGives) {
        return std::vector<HexImport::ProgMemLine>{
            {"000000 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ", 16},
            {"000004 A1 FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 ", secondGives}};
    };
    EXPECT_TRUE(HexImport::PadProgMemLines(lines(16)).startsWith(
        "000000 10 11 12 13 A1 FF FF 00 FF FF FF 00 FF FF FF 00 \r\n"
        "000010 FF FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 \r\n"));
    EXPECT_TRUE(HexImport::PadProgMemLines(lines(1)).startsWith(
        "000000 10 11 12 13 A1 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n"
        "000010 FF FF FF 00 FF FF FF 00 FF FF FF 00 FF FF FF 00 \r\n"));
}

TEST_F(HexImportTest, SortHexLinesOrdersByAddressKeepingTheOrderOfEqualAddresses)
{
    std::vector<HexImport::ProgMemLine> lines;
    const std::vector<std::uint32_t> keys{0x300, 0x10, 0xFFFFF0, 0x10, 0x0, 0x200, 0xABCDE0, 0x20, 0x300, 0x5, 0x10};
    for (std::size_t i = 0; i < keys.size(); ++i)
        lines.push_back({QByteArray::number(keys[i], 16).toUpper().rightJustified(6, '0') + " line " + QByteArray::number(i), 16});
    HexImport::SortHexLines(lines, 0, static_cast<std::int32_t>(lines.size()) - 1);
    std::vector<std::uint32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].text.left(6).toUInt(nullptr, 16), sorted[i]) << i;
    // Lines of one address keep their order.
    EXPECT_EQ(lines[2].text, "000010 line 1");
    EXPECT_EQ(lines[3].text, "000010 line 3");
    EXPECT_EQ(lines[4].text, "000010 line 10");
    EXPECT_EQ(lines[7].text, "000300 line 0");
    EXPECT_EQ(lines[8].text, "000300 line 8");
}

}  // namespace

namespace {

struct FixtureCase {
    const char* name;
};

class HexFixture : public HexImportTest, public testing::WithParamInterface<FixtureCase> {};

// Work files of small HEX files against the expected files beside them (an absent one is expected
// empty). Where no records overlap, the expected files are the import's output before its sort
// was replaced; where addresses repeat, the line later in the file wins; where records overlap, no
// filler replaces a byte a record gives.
TEST_P(HexFixture, WorkFilesMatchTheExpectedFiles)
{
    const QString fixture = testFixture(QStringLiteral("hex_import/") + QLatin1String(GetParam().name));
    const HexImport::WorkFiles files = workFiles();
    ASSERT_EQ(HexImport::SplitHexFile(fixture + QStringLiteral(".hex"), files), 1);
    const std::pair<QString, QString> outputs[] = {
        {files.progMem, QStringLiteral(".progmem")}, {files.eeData, QStringLiteral(".eedata")}, {files.config, QStringLiteral(".config")}};
    for (const auto& [output, suffix] : outputs) {
        const QString expected = fixture + suffix;
        EXPECT_EQ(readWholeFile(output), QFile::exists(expected) ? readWholeFile(expected) : QByteArray())
            << GetParam().name << suffix.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    SmallFiles, HexFixture,
    testing::Values(FixtureCase{"one_short_record"}, FixtureCase{"descending_records"},
                    FixtureCase{"off_grid_records_shuffled"}, FixtureCase{"upper_addresses_backwards"},
                    FixtureCase{"erased_rows_left_out"}, FixtureCase{"overlapping_starts"},
                    FixtureCase{"many_lines_shuffled"},
                    // addresses repeat
                    FixtureCase{"same_record_twice_changed"}, FixtureCase{"image_listed_twice"},
                    FixtureCase{"image_listed_twice_second_changed"}, FixtureCase{"upper_address_starts_again"},
                    FixtureCase{"repeats_in_three_listings"}, FixtureCase{"patches_over_an_image"}),
    [](const testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// The image's bytes as 16-byte records from address 0, with an extended address record at every
// 64 KB boundary.
void appendImageRecords(QByteArray& hex, const QByteArray& image)
{
    for (qsizetype at = 0; at < image.size(); at += 16) {
        if (at % 0x10000 == 0)
            hex += hexRecord(4, 0, QByteArray(1, static_cast<char>(at >> 24)) + static_cast<char>(at >> 16));
        hex += hexRecord(0, static_cast<int>(at & 0xFFFF), image.mid(at, 16));
    }
}

// A 200,000-line image listed twice, the second time with other bytes: the import ends well within
// the deadline (it ran for minutes and then overflowed the stack) with the second listing in every row.
TEST_F(HexImportTest, AnImageListedTwiceImportsPromptlyAndItsLaterListingWins)
{
    constexpr qsizetype kLines = 200000;
    const QByteArray earlier = randomBytes(kLines * 16, 31);
    const QByteArray later = randomBytes(kLines * 16, 32);
    QByteArray hex;
    appendImageRecords(hex, earlier);
    appendImageRecords(hex, later);
    hex += kEndRecord;
    const QString hexPath = path("twice.hex");
    ASSERT_TRUE(writeWholeFile(hexPath, hex));

    // The import runs on a thread of its own so that a deadline can end the test.
    auto result = std::make_shared<std::promise<qint16>>();
    std::future<qint16> imported = result->get_future();
    std::thread([result, hexPath, files = workFiles()] { result->set_value(HexImport::SplitHexFile(hexPath, files)); })
        .detach();
    ASSERT_EQ(imported.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the import did not end";
    ASSERT_EQ(imported.get(), 1);

    QByteArray expected;
    for (qsizetype at = 0; at < later.size(); at += 16) {
        expected += HexImport::formatAddressLine(static_cast<std::uint32_t>(at),
                                                 reinterpret_cast<const std::uint8_t*>(later.constData() + at));
        expected += "\r\n";
    }
    EXPECT_TRUE(readWholeFile(workFiles().progMem) == expected);
}

// srec_cat writes 20-bit segmented addresses with extended segment address records (type 02).
TEST_F(HexImportTest, SegmentAddressRecordsPlaceDataAtSegmentTimesSixteenPlusOffset)
{
    const QByteArray low = randomBytes(0x300, 41);
    const QByteArray crossing = randomBytes(0x100, 42);  // over the 20000h segment boundary
    const std::uint32_t lowAt = 0x12340;
    const std::uint32_t crossingAt = 0x1FF80;
    const QString hex = hexFromBinaries({{low, lowAt}, {crossing, crossingAt}}, 16,
                                        {QStringLiteral("-address-length=3")});
    const QByteArray hexText = readWholeFile(hex);
    ASSERT_TRUE(hexText.contains(":02000002")) << "srec_cat wrote no segment records";
    ASSERT_FALSE(hexText.contains(":02000004"));

    EXPECT_EQ(HexImport::SplitHexFile(hex, workFiles()), 1);
    const auto memory = memoryOf(workFiles().progMem);
    const auto expectAt = [&memory](const QByteArray& content, std::uint32_t at) {
        for (qsizetype i = 0; i < content.size(); ++i) {
            const std::uint32_t address = at + static_cast<std::uint32_t>(i);
            ASSERT_TRUE(memory.count(address)) << std::hex << address;
            EXPECT_EQ(memory.at(address), static_cast<std::uint8_t>(content[i])) << std::hex << address;
        }
    };
    expectAt(low, lowAt);
    expectAt(crossing, crossingAt);
    EXPECT_FALSE(memory.count(0x2340)) << "data written at the offset alone";
}

TEST_F(HexImportTest, TheLatestSegmentOrLinearAddressRecordHolds)
{
    struct Case {
        const char* name;
        QByteArray addressRecords;
        int offset;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"segment", hexRecord(2, 0, "\x12\x34"), 0x0010, 0x12350},
        {"highest segment", hexRecord(2, 0, "\xFF\xFF"), 0xFFE0, 0x10FFD0},
        {"linear after segment", hexRecord(2, 0, "\x12\x34") + hexRecord(4, 0, QByteArray("\x00\x01", 2)), 0x0010, 0x10010},
        {"segment after linear", hexRecord(4, 0, QByteArray("\x00\x03", 2)) + hexRecord(2, 0, QByteArray("\x00\x20", 2)), 0x0010, 0x210},
        {"segment zero", hexRecord(4, 0, QByteArray("\x00\x03", 2)) + hexRecord(2, 0, QByteArray(2, '\0')), 0x0040, 0x40},
    };
    const QByteArray data = QByteArray::fromHex("0102030405060708090A0B0C0D0E0F10");
    for (const Case& test : cases) {
        ASSERT_TRUE(writeWholeFile(path("case.hex"), test.addressRecords + hexRecord(0, test.offset, data) + kEndRecord));
        ASSERT_EQ(HexImport::SplitHexFile(path("case.hex"), workFiles()), 1) << test.name;
        std::vector<std::uint32_t> lines;
        const auto memory = memoryOf(workFiles().progMem, &lines);
        for (std::uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(memory.count(test.address + i) ? memory.at(test.address + i) : -1, static_cast<int>(i + 1))
                << test.name << " byte " << i;
        EXPECT_EQ(lines.size(), 16u) << test.name;
    }
}

}  // namespace

namespace {

// A HEX file with program memory, EEDATA and configuration, each of bytes of its own.
QByteArray hexOfEveryArea(quint32 seed, int programBytes, int eeDataBytes)
{
    QByteArray hex;
    const auto appendRecords = [&hex](const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 16)
            hex += hexRecord(0, static_cast<int>(at), bytes.mid(at, 16));
    };
    appendRecords(randomBytes(programBytes, seed));
    hex += hexRecord(4, 0, QByteArray("\x00\xFE", 2));
    appendRecords(randomBytes(eeDataBytes, seed + 1));
    hex += hexRecord(4, 0, QByteArray("\x01\xF0", 2));
    appendRecords(randomBytes(32, seed + 2));
    return hex + kEndRecord;
}

using WorkFileContents = std::array<QByteArray, 3>;

// The three work files replace each other's partners only as a set; the leftover list of a
// data folder of their own notes the temporary files, as in the program.
class WorkFileSetTest : public HexImportTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid() && dataFolder_.isValid());
        ASSERT_TRUE(writeWholeFile(path("a.hex"), hexOfEveryArea(11, 2048, 4096)));
        ASSERT_TRUE(writeWholeFile(path("b.hex"), hexOfEveryArea(21, 2048, 4096)));
        expectedA_ = importedAlone(path("a.hex"));
        expectedB_ = importedAlone(path("b.hex"));
        ASSERT_NE(expectedA_, expectedB_);
        AtomicFile::keepLeftoverListIn(dataFolder_.path());
    }
    void TearDown() override { AtomicFile::keepLeftoverListIn({}); }

    static HexImport::WorkFiles workFilesIn(const QString& folder)
    {
        return {folder + "/progmem.txt", folder + "/eedata.txt", folder + "/config.txt"};
    }
    static WorkFileContents contentsIn(const QString& folder)
    {
        const HexImport::WorkFiles files = workFilesIn(folder);
        return {readWholeFile(files.progMem), readWholeFile(files.eeData), readWholeFile(files.config)};
    }
    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    static WorkFileContents importedAlone(const QString& hex)
    {
        QTemporaryDir alone;
        EXPECT_EQ(HexImport::SplitHexFile(hex, workFilesIn(alone.path())), 1);
        return contentsIn(alone.path());
    }

    QTemporaryDir dataFolder_;
    WorkFileContents expectedA_;
    WorkFileContents expectedB_;
};

// A run importing two HEX files by turns, killed at a random moment: after the start-up clean-up
// the three work files are all of one HEX file, and nothing else is left beside them.
TEST_F(WorkFileSetTest, AKilledImportLeavesAllWorkFilesOfOneHexFileAndNoTemporaryFile)
{
    QTemporaryDir work;
    ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), workFilesIn(work.path())), 1);
    QElapsedTimer timer;
    timer.start();
    constexpr int kTimedImports = 4;
    for (int i = 0; i < kTimedImports; ++i)
        ASSERT_EQ(HexImport::SplitHexFile(path(i % 2 ? "a.hex" : "b.hex"), workFilesIn(work.path())), 1);
    const qint64 importMicroseconds = timer.nsecsElapsed() / 1000 / kTimedImports;
    // The child starts within about a millisecond; the kill then falls within its first imports.
    const int withinMicroseconds = static_cast<int>(1000 + 3 * importMicroseconds);

    constexpr int kRounds = 60;
    QStringList mixed;       // whose each file is, e.g. "ABB"
    QStringList leftBehind;  // the files beside the work files and in the data folder
    killWhileWriting(
        [&] {
            for (;;) {
                HexImport::SplitHexFile(path("b.hex"), workFilesIn(work.path()));
                HexImport::SplitHexFile(path("a.hex"), workFilesIn(work.path()));
            }
        },
        kRounds, withinMicroseconds,
        [&](int) {
            AtomicFile::finishLeftovers();
            const WorkFileContents contents = contentsIn(work.path());
            if (contents != expectedA_ && contents != expectedB_) {
                QString set;
                for (std::size_t i = 0; i < contents.size(); ++i)
                    set += contents[i] == expectedA_[i] ? 'A' : contents[i] == expectedB_[i] ? 'B' : '?';
                mixed << set;
            }
            const QStringList files = filesIn(work.path()) + leftBehindIn(dataFolder_.path());
            if (files != QStringList{"config.txt", "eedata.txt", "progmem.txt"}) {
                leftBehind << files.join(' ');
                // The next round starts from the three work files alone.
                for (const QString& other : filesIn(work.path()))
                    if (!other.endsWith(".txt"))
                        QFile::remove(work.filePath(other));
            }
        });
    EXPECT_EQ(mixed.size(), 0) << "of " << kRounds << " kills: " << mixed.join(", ").toStdString();
    EXPECT_EQ(leftBehind.size(), 0) << "of " << kRounds << " kills: " << leftBehind.join(", ").toStdString();
}

// A second copy of the program starts while this one imports, at a moment the disk holds the
// import: its start-up leaves the import alone, and the import ends whole.
struct HeldImportCase {
    const char* name;
    int diskSync;  // the import is held at this sync of a file's data
};

void PrintTo(const HeldImportCase& held, std::ostream* out)
{
    *out << held.name;
}

class HeldImport : public WorkFileSetTest, public testing::WithParamInterface<HeldImportCase> {};

TEST_P(HeldImport, AnotherCopysStartLeavesItAloneAndItEndsWhole)
{
    QTemporaryDir work;
    ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), workFilesIn(work.path())), 1);
    const bool imported = holdAtDiskSync(
        GetParam().diskSync, [&] { return HexImport::SplitHexFile(path("b.hex"), workFilesIn(work.path())) == 1; },
        [] { AtomicFile::finishLeftovers(); });  // the other copy's start-up
    EXPECT_TRUE(imported);
    EXPECT_EQ(contentsIn(work.path()), expectedB_);
    EXPECT_EQ(filesIn(work.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// The three work files are written first, then the record that commits them.
INSTANTIATE_TEST_SUITE_P(Moments, HeldImport,
                         testing::Values(HeldImportCase{"at_the_first_work_file", 1},
                                         HeldImportCase{"at_the_record", 4}),
                         [](const testing::TestParamInfo<HeldImportCase>& info) { return info.param.name; });

// Two copies of the program, each importing again and again, each starting again and again
// meanwhile: every import succeeds, and each copy's work files end whole.
TEST_F(WorkFileSetTest, TwoCopiesImportingAndStartingAtOnceKeepEachOthersSaves)
{
    QTemporaryDir ours;
    QTemporaryDir theirs;
    const pid_t other = ::fork();
    if (other == 0) {
        for (int i = 0; i < 40; ++i) {
            if (HexImport::SplitHexFile(path(i % 2 ? "a.hex" : "b.hex"), workFilesIn(theirs.path())) != 1)
                std::_Exit(1);
        }
        std::_Exit(0);
    }
    ASSERT_GT(other, 0);
    int status = 0;
    int failedImports = 0;
    for (int i = 0; ::waitpid(other, &status, WNOHANG) == 0; ++i) {
        AtomicFile::finishLeftovers();  // a start of this copy
        failedImports += HexImport::SplitHexFile(path(i % 2 ? "a.hex" : "b.hex"), workFilesIn(ours.path())) == 1 ? 0 : 1;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an import of the other copy failed";
    EXPECT_EQ(failedImports, 0);
    for (const QString& folder : {ours.path(), theirs.path()}) {
        const WorkFileContents contents = contentsIn(folder);
        EXPECT_TRUE(contents == expectedA_ || contents == expectedB_);
        EXPECT_EQ(filesIn(folder), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    }
    AtomicFile::finishLeftovers();
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// Running copies of the program on the one set of work files, which hold HEX file A's import.
class SharedWorkFilesTest : public WorkFileSetTest {
protected:
    void SetUp() override
    {
        WorkFileSetTest::SetUp();
        ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
    }

    // A copy's import of `hex`, as work for a held child; whether it succeeded.
    std::function<bool()> importOf(const char* hex)
    {
        return [this, hex] { return HexImport::SplitHexFile(path(hex), files_) == 1; };
    }
    // The work files hold `expected` whole, and nothing of any save is left beside them.
    void expectWholeWithNothingLeft(const WorkFileContents& expected) const
    {
        EXPECT_EQ(contentsIn(work_.path()), expected);
        EXPECT_EQ(filesIn(work_.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
        EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
    }
    // What Write takes from the work files: the program memory and EEDATA of `expected`.
    void expectWriteReads(const WorkFileContents& expected) const
    {
        const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(files_);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->progMem, expected[0]);
        EXPECT_EQ(image->eeData, expected[1]);
    }

    QTemporaryDir work_;
    const HexImport::WorkFiles files_ = workFilesIn(work_.path());
};

// Data folders whose file system locks differently: NFS, and a server without a lock manager. A
// copy killed between the renames of its import leaves a set that the next start finishes, and
// after which Write reads the whole import; a copy still saving is left alone by another's start,
// and ends whole.
struct LocksCase {
    const char* name;
    FileLocksAs::System system;
    bool killed;  // the copy that imports is killed where it is held; else it goes on later
};

void PrintTo(const LocksCase& locks, std::ostream* out)
{
    *out << locks.name;
}

class DifferentLocks : public SharedWorkFilesTest, public testing::WithParamInterface<LocksCase> {};

TEST_P(DifferentLocks, StartFinishesAnEndedCopysSetAndLeavesARunningCopysSaveAlone)
{
    FileLocksAs locks(GetParam().system);
    HeldChild importing(HeldChild::Step::Rename, 2, importOf("b.hex"));
    ASSERT_TRUE(importing.isHeld());
    ASSERT_EQ(contentsIn(work_.path()), (WorkFileContents{expectedB_[0], expectedA_[1], expectedA_[2]}));

    MessageRecorder boxes;
    if (GetParam().killed) {
        importing.kill();
        AtomicFile::finishLeftovers();  // the next start
        EXPECT_EQ(contentsIn(work_.path()), expectedB_);
        expectWriteReads(expectedB_);
    } else {
        AtomicFile::finishLeftovers();  // another copy's start
        EXPECT_EQ(contentsIn(work_.path())[1], expectedA_[1]);
        EXPECT_TRUE(importing.letGo());
    }
    EXPECT_TRUE(boxes.shown().empty());
    expectWholeWithNothingLeft(expectedB_);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, DifferentLocks,
    testing::Values(LocksCase{"nfs_copy_killed_between_its_renames", FileLocksAs::System::Nfs, true},
                    LocksCase{"nfs_copy_still_saving", FileLocksAs::System::Nfs, false},
                    LocksCase{"no_lock_manager_copy_killed_between_its_renames", FileLocksAs::System::WithoutLockManager, true},
                    LocksCase{"no_lock_manager_copy_still_saving", FileLocksAs::System::WithoutLockManager, false}),
    [](const testing::TestParamInfo<LocksCase>& info) { return std::string(info.param.name); });

// Kills between the renames, again and again, leave no notes behind once a start has run.
TEST_F(SharedWorkFilesTest, NotesOfKilledCopiesDoNotPileUpWithoutLocks)
{
    FileLocksAs locks(FileLocksAs::System::WithoutLockManager);
    for (int kill = 0; kill < 3; ++kill) {
        HeldChild importing(HeldChild::Step::Rename, 2, importOf("b.hex"));
        ASSERT_TRUE(importing.isHeld());
        importing.kill();
    }
    AtomicFile::finishLeftovers();
    expectWholeWithNothingLeft(expectedB_);
}

// Copy A's import is committed but a rename of it is refused, and A lives on: copy B's Write and
// import refuse, saying why, until A has ended; then B finishes A's import before anything else.
TEST_F(SharedWorkFilesTest, AnotherRunningCopysUnfinishedImportHoldsBackWriteAndImport)
{
    HeldChild copyA([this] {
        DiskCallsWatched disk;
        disk.refuseRenamesOnto(files_.config, EBUSY);
        MessageRecorder boxes;
        const bool unfinished = HexImport::SplitHexFile(path("b.hex"), files_) == HexImport::WorkFileUnwritable;
        HeldChild::holdHere();  // A lives on, holding its import
        return unfinished;
    });
    ASSERT_TRUE(copyA.isHeld());
    const WorkFileContents halfInPlace{expectedB_[0], expectedB_[1], expectedA_[2]};
    ASSERT_EQ(contentsIn(work_.path()), halfInPlace);

    MessageRecorder boxes;
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const MsgBox::Request& box : boxes.shown())
        EXPECT_EQ(box.text, "The work files are not complete: " + files_.progMem
                                + ": Another running copy of the program has not finished saving it and the files saved with it");
    EXPECT_EQ(contentsIn(work_.path()), halfInPlace);

    EXPECT_TRUE(copyA.letGo());
    expectWriteReads(expectedB_);
    EXPECT_EQ(contentsIn(work_.path()), expectedB_);
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
    EXPECT_EQ(boxes.shown().size(), 2u);
    expectWholeWithNothingLeft(expectedA_);
}

// Copy A's import is between its renames when copy B imports: B waits until A's set is in place,
// then writes its own over it.
TEST_F(SharedWorkFilesTest, AnImportWaitsForAnotherCopysImportBetweenItsRenames)
{
    HeldChild copyA(HeldChild::Step::Rename, 2, importOf("b.hex"));
    ASSERT_TRUE(copyA.isHeld());
    // B is held where it finds the lock of the sets taken, if it does.
    HeldChild copyB(HeldChild::Step::SetLockHeldElsewhere, 1, importOf("a.hex"));
    EXPECT_TRUE(copyB.isHeld()) << "copy B did not wait for copy A's import";
    EXPECT_TRUE(copyA.letGo());
    EXPECT_TRUE(copyB.letGo());
    expectWholeWithNothingLeft(expectedA_);
}

// A copy held in the middle of its import does not make another copy wait without end: its import
// refuses, saying that the work files are not complete.
TEST_F(SharedWorkFilesTest, AnImportRefusesOnceAnotherCopyHasHeldItsSetTooLong)
{
    HeldChild copyA(HeldChild::Step::Rename, 2, importOf("b.hex"));
    ASSERT_TRUE(copyA.isHeld());
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "The work files are not complete: " + dataFolder_.path()
                                         + ": Another running copy of the program is still writing a set of files");
    EXPECT_TRUE(copyA.letGo());
    expectWholeWithNothingLeft(expectedB_);
}

// An import whose work files all took their places but whose folder could not be brought to the
// disk says that the work files are not complete, naming the folder, and Write takes nothing from
// them until a later try has brought the folder to the disk.
TEST_F(SharedWorkFilesTest, ImportWhoseFolderCannotBeSyncedIsNotCompleteUntilItIs)
{
    DiskCallsWatched disk;
    disk.failFolderSyncs(EIO, 2);  // the work folder and the record's pass before the renames
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_FALSE(HexImport::ReadWorkImage(files_).has_value());
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const MsgBox::Request& box : boxes.shown())
        EXPECT_EQ(box.text, "The work files are not complete: " + work_.path() + ": Input/output error");

    disk.failFolderSyncs(0);
    expectWriteReads(expectedB_);
    EXPECT_EQ(boxes.shown().size(), 2u);
    expectWholeWithNothingLeft(expectedB_);
}

// Work files of HEX file A, with a disk that refuses the rename onto the configuration file.
class RefusedRenameTest : public WorkFileSetTest {
protected:
    void SetUp() override
    {
        WorkFileSetTest::SetUp();
        ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
        disk_.refuseRenamesOnto(files_.config, EBUSY);
    }

    QTemporaryDir work_;
    const HexImport::WorkFiles files_ = workFilesIn(work_.path());
    DiskCallsWatched disk_;
};

// A run whose set was committed but whose last rename the disk refused, and that ended then: the
// next start, with the disk still refusing, keeps the set for a later start, which finishes it once
// the cause is gone.
TEST_F(RefusedRenameTest, ACommittedSetIsFinishedByTheFirstStartThatCan)
{
    EXPECT_EXIT(
        {
            MessageRecorder boxes;
            std::_Exit(HexImport::SplitHexFile(path("b.hex"), files_) == HexImport::WorkFileUnwritable ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    AtomicFile::finishLeftovers();
    EXPECT_EQ(readWholeFile(files_.config), expectedA_[2]) << "the refused rename is still refused";
    disk_.refuseRenamesOnto({}, 0);
    AtomicFile::finishLeftovers();
    EXPECT_EQ(contentsIn(work_.path()), expectedB_);
    EXPECT_EQ(filesIn(work_.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// In the run itself: the import says that the work files are not complete, and the next import
// finishes the earlier set before it writes its own.
TEST_F(RefusedRenameTest, ACommittedSetIsFinishedBeforeTheNextImport)
{
    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), files_), HexImport::WorkFileUnwritable);
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const MsgBox::Request& box : boxes.shown()) {
        EXPECT_TRUE(box.text.startsWith("The work files are not complete: ")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("Device or resource busy")) << box.text.toStdString();
        EXPECT_EQ(box.icon, MsgBox::Icon::Exclamation);
    }

    disk_.refuseRenamesOnto({}, 0);
    EXPECT_EQ(HexImport::SplitHexFile(path("a.hex"), files_), 1);
    EXPECT_EQ(contentsIn(work_.path()), expectedA_);
    EXPECT_EQ(filesIn(work_.path()), (QStringList{"config.txt", "eedata.txt", "progmem.txt"}));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// A disk that takes part of the work files, or none: the import gives -7 and names the cause in a
// box, and the work files of the earlier import stay, with nothing beside them.
struct WorkDiskCase {
    const char* name;
    qint64 roomLeft;  // free bytes left; below 0, the disk is mounted read-only
    const char* cause;
};

void PrintTo(const WorkDiskCase& disk, std::ostream* out)
{
    *out << disk.name;
}

class WorkFileDisk : public WorkFileSetTest, public testing::WithParamInterface<WorkDiskCase> {};

TEST_P(WorkFileDisk, ImportFailsNamingTheCauseAndKeepsTheEarlierWorkFiles)
{
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.isValid());
    ASSERT_EQ(HexImport::SplitHexFile(path("a.hex"), workFilesIn(disk.path())), 1);
    ASSERT_TRUE(GetParam().roomLeft < 0 ? disk.makeReadOnly() : disk.fillLeaving(GetParam().roomLeft));

    MessageRecorder boxes;
    EXPECT_EQ(HexImport::SplitHexFile(path("b.hex"), workFilesIn(disk.path())), HexImport::WorkFileUnwritable);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith("The work files could not be written: ")) << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.shown()[0].text.contains(GetParam().cause)) << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(boxes.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(contentsIn(disk.path()), expectedA_);
    EXPECT_EQ(filesIn(disk.path()),
              (QStringList{".filler", "config.txt", "eedata.txt", "progmem.txt"}).mid(GetParam().roomLeft < 0 ? 1 : 0));
    EXPECT_TRUE(leftBehindIn(dataFolder_.path()).isEmpty()) << leftBehindIn(dataFolder_.path()).join(' ').toStdString();
}

// Program memory takes 8 KB and EEDATA 16 KB: 14 KB left takes the first file and fails on the next.
INSTANTIATE_TEST_SUITE_P(Disks, WorkFileDisk,
                         testing::Values(WorkDiskCase{"full_after_the_first_file", 14 * 1024, "No space left on device"},
                                         WorkDiskCase{"full", 0, "No space left on device"},
                                         WorkDiskCase{"read_only", -1, "Read-only file system"}),
                         [](const testing::TestParamInfo<WorkDiskCase>& info) { return info.param.name; });

}  // namespace
