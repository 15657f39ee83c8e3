/*
 * Checks ReadIni and WriteIni against a settings file in a temporary folder of its own for each
 * test, with DataPath pointed at that folder. The fixture reads and writes the file's raw bytes at
 * settingsFilePath(), so a test can set exact contents before a call and compare exact bytes after
 * it. The tests cover defaults, case-blind matching, cutting to 254 characters, edits that keep
 * every byte they do not concern, and writes that fail, return a message and leave the file as it
 * was.
 */
#include "core/Globals.h"
#include "core/IniReader.h"
#include "tests/support/DiskSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class IniReaderTest : public testing::Test {
protected:
    // Test 107 relies on the settings file following DataPath: it moves DataPath to make a write
    // fail.
    void SetUp() override { DataPath = folder_.path(); }

    // A file that cannot be opened gives an empty array, so a missing file compares like an empty
    // one.
    QByteArray fileText() const
    {
        QFile file(settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // ASSERT_TRUE returns only from this helper, so a failed open does not stop the calling test.
    void writeFile(const QByteArray& text) const
    {
        QFile file(settingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir folder_;
};

// The first read finds no file at all. The second finds the key only in another section, and the
// right section without that key; both give the default.
TEST_F(IniReaderTest, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "1");
    writeFile("[other]\r\ncommport=5\r\n[comm]\r\nsomething=2\r\n");
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "1");
}

TEST_F(IniReaderTest, NamesMatchWithoutRegardToCase)
{
    // Section and key differ in case from the request, and the blank after '=' does not reach the
    // value read.
    writeFile("[COMM]\r\nCommPort= 7\r\n");
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "7");
}

TEST_F(IniReaderTest, EmptyValueIsNotTheDefault)
{
    writeFile("[comm]\r\ncommport=\r\n");
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "");
}

TEST_F(IniReaderTest, ValuesAndDefaultsAreCutTo254Characters)
{
    // A stored value and a default, both of 300 characters, each come back as their first 254.
    const QString longValue(300, QLatin1Char('x'));
    WriteIni("Paths", "firmware_path", longValue);
    EXPECT_EQ(ReadIni("Paths", "firmware_path", ""), longValue.left(254));
    EXPECT_EQ(ReadIni("Paths", "absent", longValue), longValue.left(254));
}

TEST_F(IniReaderTest, WriteCreatesTheFileAndKeepsOtherLines)
{
    // No file exists yet, so this write makes one; the value's leading blank is dropped when it is
    // read.
    WriteIni("comm", "commport", " 3");
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "3");

    // The rewritten line takes the caller's spelling "CommPort". The new key goes after the
    // section's last key line, before its blank line. The new section is added at the end, and the
    // note and other lines are unchanged.
    writeFile("; hand-written note\r\n[comm]\r\ncommport= 1\r\nparity=none\r\n\r\n[Paths]\r\nfirmware_path=/x/y.krv\r\n");
    WriteIni("COMM", "CommPort", " 4");
    WriteIni("comm", "newkey", "v");
    WriteIni("soldiering_calc", "heals", "-1");
    EXPECT_EQ(fileText(),
              "; hand-written note\r\n[comm]\r\nCommPort= 4\r\nparity=none\r\nnewkey=v\r\n\r\n"
              "[Paths]\r\nfirmware_path=/x/y.krv\r\n[soldiering_calc]\r\nheals=-1\r\n");
}

TEST_F(IniReaderTest, WriteChangesOnlyTheLineOfItsKey)
{
    // A comment in a Windows code page (not UTF-8), LF-only lines and a last line without its
    // line end: every byte the write does not concern stays as it was.
    const struct {
        const char* what;
        // before is the whole file written first; after is the exact bytes expected once the one
        // write is done.
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    } cases[] = {
        {"replaced key", "; Einstellungen f\xFCr \x80 Spieler\r\n[comm]\r\ncommport= 1\r\n[Paths]\r\nfirmware_path=C:\\f\xFCr.krv\r\n",
         "comm", "commport", " 4",
         "; Einstellungen f\xFCr \x80 Spieler\r\n[comm]\r\ncommport= 4\r\n[Paths]\r\nfirmware_path=C:\\f\xFCr.krv\r\n"},
        {"same value", "# caf\xE9\n[comm]\ncommport= 1\n", "comm", "commport", " 1", "# caf\xE9\n[comm]\ncommport= 1\n"},
        {"key added to its section", "[comm]\n; caf\xE9\ncommport= 1\n\n[Paths]\nx=\xE9\n", "COMM", "newkey", "v",
         "[comm]\n; caf\xE9\ncommport= 1\nnewkey=v\n\n[Paths]\nx=\xE9\n"},
        {"section added after a last line without line end", "[comm]\r\ncommport= 1", "soldiering_calc", "heals", "-1",
         "[comm]\r\ncommport= 1\r\n[soldiering_calc]\r\nheals=-1\r\n"},
        {"key added after a last line without line end", "[Paths]\nx=\xE9", "paths", "y", "2", "[Paths]\nx=\xE9\ny=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.before);
        WriteIni(c.section, c.key, c.value);
        // Comparing as std::string lets gtest print both sides byte by byte.
        EXPECT_EQ(fileText().toStdString(), c.after.toStdString());
    }
}

TEST_F(IniReaderTest, FailedWriteLeavesTheFileAsItWas)
{
    writeFile("[comm]\r\ncommport= 2\r\n");
    // No file can be made in a folder that does not exist, so WriteIni returns a message.
    // Restoring DataPath then shows the old value 2 still in place.
    DataPath = folder_.path() + "/missing-folder";
    EXPECT_TRUE(WriteIni("comm", "commport", " 9"));
    DataPath = folder_.path();
    EXPECT_EQ(ReadIni("comm", "commport", "1"), "2");
}

TEST_F(IniReaderTest, FileThatCannotBeReadIsNotTakenAsEmpty)
{
    // Taken as empty, it would be replaced by a file holding the one key written.
    const QByteArray before = "[comm]\r\ncommport= 2\r\n[Paths]\r\nfirmware_path=/x/y.krv\r\n";
    writeFile(before);
    // With write permission alone, the file cannot be opened for reading.
    ASSERT_TRUE(QFile::setPermissions(settingsFilePath(), QFileDevice::WriteOwner));
    std::optional<QString> failure;
    {
        const FileAccessRulesApply rules;
        // ReadIni falls back to the default. WriteIni returns the system's message instead of
        // writing.
        EXPECT_EQ(ReadIni("comm", "commport", "1"), "1");
        failure = WriteIni("comm", "commport", " 5");
    }
    EXPECT_EQ(failure, "Permission denied");
    EXPECT_EQ(fileText(), before);
}

struct LineBreakCase {
    const char* name;
    const char* lineBreak;
};

// Gives gtest the case name to print for a parameter.
void PrintTo(const LineBreakCase& breakCase, std::ostream* out)
{
    *out << breakCase.name;
}

class ValueWithALineBreak : public IniReaderTest, public testing::WithParamInterface<LineBreakCase> {};

TEST_P(ValueWithALineBreak, IsNotWrittenAndAddsNoLines)
{
    const QByteArray before = "[Paths]\r\nfirmware_path=/x/old.krv\r\n";
    writeFile(before);
    const QString lineBreak = QLatin1String(GetParam().lineBreak);
    // Written raw, the value would end the line and add a [comm] section with trace=1. WriteIni
    // refuses with a message naming the key, and the read at the end confirms that no such key
    // appeared.
    const auto failure = WriteIni("Paths", "firmware_path", "/x/a" + lineBreak + "[comm]" + lineBreak + "trace=1");
    EXPECT_EQ(failure, "The value of firmware_path holds a line break");
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(ReadIni("comm", "trace", "absent"), "absent");
}

// The third argument names each instance after its case, as in IsNotWrittenAndAddsNoLines/CRLF.
INSTANTIATE_TEST_SUITE_P(Breaks, ValueWithALineBreak,
                         testing::Values(LineBreakCase{"LF", "\n"}, LineBreakCase{"CR", "\r"},
                                         LineBreakCase{"CRLF", "\r\n"}),
                         [](const testing::TestParamInfo<LineBreakCase>& info) { return std::string(info.param.name); });

}  // namespace
