#include "core/Checksum.h"
#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/NumberText.h"
#include "core/XmlHelpers.h"
#include "platform/XmlText.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

namespace {

std::vector<std::uint8_t> bytesOf(const char* text)
{
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// The table is complete at compile time: nothing has to build it first.
static_assert(Crc8Table[1] == 0x5E && Crc8Table[255] == 0x35);

TEST(Crc8Test, TableAndCheckValue)
{
    EXPECT_EQ(Crc8Table[0], 0);
    EXPECT_EQ(Crc8Table[1], 0x5E);
    EXPECT_EQ(Crc8Table[128], 0x8C);
    EXPECT_EQ(Crc8Table[255], 0x35);
    const auto digits = bytesOf("123456789");
    EXPECT_EQ(Crc8(digits, 9, 0), 0xA1);
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t one[] = {static_cast<std::uint8_t>(b)};
        ASSERT_EQ(Crc8(one, 1, 0), Crc8Table[static_cast<std::size_t>(b)]);
    }
}

TEST(Crc8Test, EmptyOrNegativeLengthReturnsTheSeed)
{
    const auto digits = bytesOf("123456789");
    EXPECT_EQ(Crc8(digits, 0, 0x42), 0x42);
    EXPECT_EQ(Crc8(digits, -1, 0x17), 0x17);
}

TEST(Crc8Test, RecordFollowedByItsCrcGivesZeroAndChainingHolds)
{
    std::vector<std::uint8_t> page(256);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint8_t whole = Crc8(page, 256, 0);
    std::uint8_t chained = 0;
    for (std::size_t block = 0; block < 8; ++block)
        chained = Crc8(std::span(page).subspan(block * 32, 32), 32, chained);
    EXPECT_EQ(chained, whole);

    page.push_back(whole);
    EXPECT_EQ(Crc8(page, 257, 0), 0);
}

TEST(Crc8Test, LengthBeyondTheDataStopsAtItsEnd)
{
    const auto digits = bytesOf("123456789");
    EXPECT_EQ(Crc8(digits, 5000, 0), 0xA1);
}

TEST(Shifts, LogicalOn32Bits)
{
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(ShiftLeft(-1, 8), -256);
    EXPECT_EQ(ShiftLeft(1 << 23, 8), kMin);
    EXPECT_EQ(ShiftLeft(255, 8), 65280);
    EXPECT_EQ(ShiftLeft(1, 30), 1 << 30);
    EXPECT_EQ(ShiftRight(-1, 8), (1 << 24) - 1);
    EXPECT_EQ(ShiftRight(kMin, 16), 32768);
    EXPECT_EQ(ShiftRight(65280, 8), 255);
    EXPECT_EQ(ShiftRight(-256, 8), (1 << 24) - 1);
    EXPECT_EQ(ShiftRight(0x12345678, 0), 0x12345678);
}

TEST(FirstLine, CutsAtCrLfOnly)
{
    EXPECT_EQ(GetFirstLine("one\r\ntwo"), "one");
    EXPECT_EQ(GetFirstLine("\r\nrest"), "");
    EXPECT_EQ(GetFirstLine(""), "");
    EXPECT_EQ(GetFirstLine("a\nb\nc"), "a\nb\nc");
    EXPECT_EQ(GetFirstLine("a\rb"), "a\rb");
}

std::string saved(const pugi::xml_document& document)
{
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

TEST(XmlLeaves, AddElementNodeWritesIndentedLines)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("GameData");
    AddElementNode(4, root, "GameDate", "1/2/2026 17:45");
    AddElementNode(0, root, "Empty", "");
    EXPECT_EQ(saved(document), "<GameData>    <GameDate>1/2/2026 17:45</GameDate>\r\n<Empty></Empty>\r\n</GameData>");
}

TEST(XmlLeaves, GetNodeTextFindsTheFirstDescendant)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(
        "<r><a><Name>first</Name></a><Name>second</Name><b><c><Deep>down</Deep></c></b><Blank></Blank></r>"));
    const pugi::xml_node root = document.document_element();
    EXPECT_EQ(GetNodeText(root, "Name", "x"), "first");
    EXPECT_EQ(GetNodeText(root, "Deep", "x"), "down");
    EXPECT_EQ(GetNodeText(root, "Blank", "x"), "");
    EXPECT_EQ(GetNodeText(root, "Missing", "fallback"), "fallback");
}

TEST(XmlLeaves, SavedLeafKeepsItsCarriageReturnsAndTheLineEndAfterItStaysBare)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("GameData");
    AddElementNode(4, root, "Name", "a\rb\r\nc & <d>\x02");
    const QByteArray saved = SaveXmlDocument(document);
    EXPECT_EQ(saved, "<GameData>    <Name>a&#13;b&#13;\nc &amp; &lt;d&gt;</Name>\r\n</GameData>");

    pugi::xml_document loaded;
    ASSERT_TRUE(LoadXmlDocument(loaded, saved));
    EXPECT_EQ(GetNodeText(loaded, "Name", "x"), "a\rb\r\nc & <d>");
}

TEST(XmlText, LeavesOutWhatXml10CannotHold)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAF");
    const struct {
        QString text;
        QString alsoKept;
        QString carried;
    } cases[] = {
        {"tab\tLF\nCR\r", "", "tab\tLF\nCR\r"},
        {QString("a") + QChar(0) + "b\x01\x08\x0B\x0C\x1F" + QChar(0x7F) + "c", "", QString("ab") + QChar(0x7F) + "c"},
        {"vertical\vtab", "\v", "vertical\vtab"},
        {QString(QChar(0xD800)) + "x" + QChar(0xDC00) + emoji + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xFFFD), "",
         "x" + emoji + QChar(0xFFFD)},
        {emoji.left(1), "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlText::carriable(c.text, c.alsoKept), c.carried) << c.text.toStdString();
}

struct FormatCase {
    double value;
    const char* text;
};

class NumberFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(NumberFormat, WritesAndReadsBack)
{
    EXPECT_EQ(NumberText::format(GetParam().value), GetParam().text);
    EXPECT_EQ(NumberText::leadingNumber(GetParam().text), GetParam().value);
    EXPECT_EQ(NumberText::parseDecimal(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, NumberFormat,
                         testing::Values(FormatCase{1, " 1"}, FormatCase{-1, "-1"}, FormatCase{0.5, " .5"},
                                         FormatCase{-0.25, "-.25"}, FormatCase{2.5, " 2.5"}, FormatCase{0, " 0"},
                                         FormatCase{-12, "-12"}, FormatCase{0.1, " .1"},
                                         FormatCase{123456.789, " 123456.789"}));

TEST(NumberText, LeadingNumberAndRounding)
{
    EXPECT_EQ(NumberText::leadingNumber("12abc"), 12);
    EXPECT_EQ(NumberText::leadingNumber("abc"), 0);
    EXPECT_EQ(NumberText::leadingNumber(""), 0);
    EXPECT_EQ(NumberText::leadingNumber("  -3.5x"), -3.5);
    EXPECT_EQ(NumberText::roundHalfEven(2.5), 2);
    EXPECT_EQ(NumberText::roundHalfEven(3.5), 4);
    EXPECT_EQ(NumberText::roundHalfEven(-0.5), 0);
    EXPECT_EQ(NumberText::leadingShort(" 7"), 7);
    EXPECT_EQ(NumberText::leadingShort("32767"), 32767);
    EXPECT_EQ(NumberText::leadingShort("32768"), std::nullopt);
    EXPECT_EQ(NumberText::leadingShort("1e30"), std::nullopt);
    EXPECT_EQ(NumberText::leadingShort("1e400"), std::nullopt);
    EXPECT_EQ(NumberText::leadingNumber("-1e400x"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(NumberText::parseDecimal("12abc"), std::nullopt);
    EXPECT_EQ(NumberText::parseDecimal("1,5"), std::nullopt);
}

TEST(NumberText, SinglePrecisionKeepsSevenDigits)
{
    EXPECT_EQ(NumberText::format(static_cast<float>(0.4567), 7), " .4567");
}

}  // namespace
