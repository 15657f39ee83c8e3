// The HEX check and the split into address-line work files.
#include "firmware/HexImport.h"
#include "tests/BootloaderTestSupport.h"
#include "tests/OfficeSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>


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
