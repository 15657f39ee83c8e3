// The firmware image readers: hex conversion, .KRV record lines and records, .KRV2 images, and
// random files thrown at both readers.
#include "firmware/KrvFile.h"
#include "tests/support/TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Hex_Convert gives a 16-bit result and Hex_Convert2 a 32-bit one; each gives nullopt once the
// value no longer fits. "8000" is 32768, which is one past the 16-bit limit but fits in 32 bits.
// "1G" gives 1 × 16 + 71 = 87. A thousand 'z' report overflow.
TEST(KrvHexConvert, ReadsDigitsAndReportsOverflow)
{
    struct Case {
        QString text;
        std::optional<std::int16_t> shortValue;
        std::optional<std::int32_t> longValue;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"1F", 31, 31},
        {"1f", 31, 31},
        {"1G", 87, 87},  // any other character counts with its own code
        {"7FFF", 32767, 32767},
        {"8000", std::nullopt, 32768},
        {"7FFFFFFF", std::nullopt, 2147483647},
        {"80000000", std::nullopt, std::nullopt},
        {"FFFFFFFFFFFFFFFFFFFFFFFF", std::nullopt, std::nullopt},
        {QString(1000, QLatin1Char('z')), std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Hex_Convert(test.text), test.shortValue) << test.text.left(20).toStdString();
        EXPECT_EQ(Hex_Convert2(test.text), test.longValue) << test.text.left(20).toStdString();
    }
}

TEST(KrvRecordFile, KeepsOnlyTheRecordLinesInOrder)
{
    // Only lines that begin with ':' are kept. The comment, the empty line, "  :00" with its
    // leading blanks and "xyz" are all dropped.
    const QByteArray text = "; build 42\r\n:020000040000FA\r\n\r\n  :00\r\n:0400000001020304F2\r\nxyz\r\n:00000001FF\r\n";
    EXPECT_EQ(KrvRecordLines(text), (QStringList{":020000040000FA", ":0400000001020304F2", ":00000001FF"}));
    // CR LF and a lone LF end a line; a lone CR does not.
    EXPECT_EQ(KrvRecordLines(":01\n:02\r\n:03\r:04\n\n"), (QStringList{":01", ":02", ":03\r:04"}));
    EXPECT_TRUE(KrvRecordLines({}).isEmpty());

    // A file that cannot be opened yields error number 53.
    const KrvRecords missing = ReadKrvFile(QStringLiteral("/nonexistent/firmware.krv"));
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->number, 53);
}

TEST(KrvRecordFile, ConvertsARecordOrSaysWhyNot)
{
    // The colon is dropped and each hex pair becomes one byte: 18 digits give 9 bytes.
    const KrvRecordBytes record = ConvertKrvRecord(":0400000001020304F2");
    ASSERT_FALSE(record.error.has_value());
    EXPECT_EQ(record.bytes, QByteArray::fromHex("0400000001020304F2"));
    // 102 digits give 51 bytes, which is still accepted; 104 digits, in the first failure below,
    // are refused with error 9.
    EXPECT_EQ(ConvertKrvRecord(QStringLiteral(":") + QString(102, QLatin1Char('A'))).bytes.size(), 51);

    struct Case {
        QString line;
        int number;
    };
    // An odd count of digits, as in ":04000", and a pair whose value exceeds a byte both give
    // error 5; a failure leaves bytes empty.
    const Case failures[] = {
        {QStringLiteral(":") + QString(104, QLatin1Char('0')), 9},  // 52 bytes
        {":04000", 5},
        {":G0", 5},  // 71 x 16
    };
    for (const Case& test : failures) {
        const KrvRecordBytes failed = ConvertKrvRecord(test.line);
        ASSERT_TRUE(failed.error.has_value()) << test.line.toStdString();
        EXPECT_EQ(failed.error->number, test.number) << test.line.toStdString();
        EXPECT_TRUE(failed.bytes.isEmpty());
    }
}

TEST(Krv2File, ReadsPagesRowsAndImage)
{
    // Pages "1,,1F" and page 0 give 0, 1 and 31, three pages. Rows "3,10" are 3 and 16. The data
    // lines join into 01 02 A0 B0 C0 at offsets 0 to 4.
    const std::optional<Krv2Image> image = ParseKrv2Image("1,,1F\r\n3,10\r\n0102\r\nA0B0C0\r\n");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->UsedPages, 3);
    EXPECT_TRUE(image->PageUsed[0] && image->PageUsed[1] && image->PageUsed[31]);
    EXPECT_EQ(image->UsedRows, 3);  // row 0 always, 3 and 16
    EXPECT_TRUE(image->RowUsed[16]);
    EXPECT_EQ(image->PageImage[0], 0x01);
    EXPECT_EQ(image->PageImage[4], 0xC0);
    EXPECT_EQ(image->PageImage[5], 0xFF);  // bytes the stream does not reach
    EXPECT_EQ(image->PageImage[Krv2Image::kImageBytes - 1], 0xFF);

    // Empty page and row lines still use page 0 and row 0; the last flags are accepted but not counted.
    const std::optional<Krv2Image> bare = ParseKrv2Image("\r\n\r\n");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->UsedPages, 1);
    EXPECT_EQ(bare->UsedRows, 1);
    // 0x200 is page 512 and 0x1000 is row 4096.
    const std::optional<Krv2Image> edges = ParseKrv2Image("200\r\n1000\r\n");
    ASSERT_TRUE(edges.has_value());
    EXPECT_EQ(edges->UsedPages, 1);
    EXPECT_EQ(edges->UsedRows, 1);

    // A full image and the one byte more that is never sent.
    const QByteArray full = QByteArray("\r\n\r\n") + QByteArray(2 * (Krv2Image::kImageBytes + 1), '7');
    EXPECT_TRUE(ParseKrv2Image(full).has_value());
}

TEST(Krv2File, RefusesFilesItCannotTake)
{
    const QByteArray refused[] = {
        "",                                  // no page line
        "1\r\n",                             // no row line
        "201\r\n\r\n",                       // page beyond 512
        "\r\n1001\r\n",                      // row beyond 4096
        "80000000\r\n\r\n",                  // page number overflows
        "\r\n8000\r\n",                      // row number overflows
        "\r\n\r\n012\r\n",                   // odd data line
        "\r\n\r\nGG\r\n",                    // a pair that does not fit a byte
        "\r\n\r\n01 02\r\n",                 // a blank is no digit
    };
    // Each of these texts must give nullopt, not a partial image.
    for (const QByteArray& text : refused)
        EXPECT_FALSE(ParseKrv2Image(text).has_value()) << text.toStdString();
    const QByteArray tooLong = QByteArray("\r\n\r\n") + QByteArray(2 * (Krv2Image::kImageBytes + 2), '7');
    EXPECT_FALSE(ParseKrv2Image(tooLong).has_value());
    // A missing .KRV2 file gives nullopt.
    EXPECT_FALSE(LoadKrv2Image(QStringLiteral("/nonexistent/firmware.krv2")).has_value());
}

// Files written with LF line ends read as their CR LF copies do.
TEST(KrvLineEnds, LfCopiesReadAsTheirCrLfOriginals)
{
    const QByteArray records = ":020000040000FA\r\n; comment\r\n\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    const QByteArray image = "1,3\r\n0,9\r\n0102\r\n\r\nA0B0C0D0\r\n";
    // Replaces each CR LF pair with a lone LF.
    const auto lfCopy = [](QByteArray text) { return text.replace("\r\n", "\n"); };

    EXPECT_EQ(KrvRecordLines(lfCopy(records)), KrvRecordLines(records));
    EXPECT_EQ(KrvRecordLines(lfCopy(records)).size(), 3);

    const std::optional<Krv2Image> original = ParseKrv2Image(image);
    const std::optional<Krv2Image> copy = ParseKrv2Image(lfCopy(image));
    ASSERT_TRUE(original.has_value());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->UsedPages, 3);  // with page 0
    // Rows "0,9" give rows 0 and 9.
    EXPECT_EQ(copy->UsedRows, 2);
    EXPECT_EQ(copy->PageUsed, original->PageUsed);
    EXPECT_EQ(copy->RowUsed, original->RowUsed);
    EXPECT_EQ(copy->PageImage, original->PageImage);
    // The empty data line adds no bytes, so D0 follows 01 02 A0 B0 C0 at offset 5.
    EXPECT_EQ(copy->PageImage[5], 0xD0);
}

TEST(KrvReadersFuzz, RandomAndMutatedFilesNeverCrashAndFailAsReported)
{
    // A text the parser accepts: pages 0, 2 and 31, rows 0, 8 and 248, and 400 'A' digits for 200
    // bytes of 0xAA.
    const QByteArray valid = "0,2,1F\r\n0,8,F8\r\n" + QByteArray(400, 'A') + "\r\n0123456789abcdef\r\n";
    const QByteArray alphabet = "0123456789ABCDEFabcdefGz:,\r\n \xFF";
    // A fixed seed gives every run the same texts, so a failure repeats.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // Even rounds change 1 to 5 bytes of the valid text. Odd rounds build 0 to 299 bytes from
        // the alphabet, since bounded excludes its upper end.
        if (round % 2 == 0) {
            text = valid;
            for (int change = random.bounded(1, 6); change > 0; --change)
                text[random.bounded(text.size())] = alphabet[random.bounded(alphabet.size())];
        } else {
            for (int length = random.bounded(0, 300); length > 0; --length)
                text.append(alphabet[random.bounded(alphabet.size())]);
        }
        const std::optional<Krv2Image> image = ParseKrv2Image(text);
        // Any accepted image must keep page 0 and row 0, count 1 to kPages pages and keep the
        // fixed image size.
        if (image) {
            EXPECT_TRUE(image->PageUsed[0] && image->RowUsed[0]);
            EXPECT_GE(image->UsedPages, 1);
            EXPECT_LE(image->UsedPages, Krv2Image::kPages);
            EXPECT_EQ(image->PageImage.size(), static_cast<std::size_t>(Krv2Image::kImageBytes + 1));
        }
        // Every kept line starts with ':'. Its conversion either fails with 5 or 9 and no bytes,
        // or gives one byte per two digits after the colon.
        for (const QString& line : KrvRecordLines(text)) {
            ASSERT_TRUE(line.startsWith(QLatin1Char(':')));
            const KrvRecordBytes record = ConvertKrvRecord(line);
            if (record.error) {
                EXPECT_TRUE(record.bytes.isEmpty());
                EXPECT_TRUE(record.error->number == 5 || record.error->number == 9);
            } else {
                EXPECT_EQ(record.bytes.size() * 2, line.size() - 1);
                EXPECT_LE(record.bytes.size(), kMaxRecordBytes);
            }
        }
    }
}
