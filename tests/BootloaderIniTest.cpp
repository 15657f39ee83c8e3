// The bootloader's settings file: 19-character values and the conversions of its keys.
#include "firmware/BootloaderIni.h"
#include "firmware/BootloaderOperations.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class BootIniTest : public testing::Test {
protected:
    // The fixture's temporary folder removes the file with the test. EXPECT stands in for ASSERT
    // here because this helper returns a value.
    BootIni iniWith(const QByteArray& text)
    {
        const QString path = folder_.filePath(QStringLiteral("P24qp.ini"));
        EXPECT_TRUE(writeWholeFile(path, text));
        return BootIni(path);
    }
    QTemporaryDir folder_;
};

TEST_F(BootIniTest, ValuesAreCutTo19CharactersAndNamesMatchWithoutCase)
{
    const BootIni ini = iniWith("[pic24fboot]\nEDITOR=/usr/bin/a-long-editor-name --flag\n");
    // "/usr/bin/" (9) plus "a-long-" (7) plus "edi" (3) gives the 19 characters kept, found
    // through a differently cased section and key.
    EXPECT_EQ(ini.ReadBootIni(QStringLiteral("PIC24FBOOT"), QStringLiteral("editor")), QStringLiteral("/usr/bin/a-long-edi"));
    EXPECT_EQ(ini.ReadBootIni(QStringLiteral("PIC24FBOOT"), QStringLiteral("missing")), QString());
    // A settings file that does not exist reads as empty, the same as a missing key.
    EXPECT_EQ(BootIni(folder_.filePath(QStringLiteral("none.ini"))).ReadBootIni(QStringLiteral("a"), QStringLiteral("b")),
              QString());
}

TEST_F(BootIniTest, ConversionsTakeWhatTheyCanAndReportWhatTheyCannot)
{
    // hex() rejects the "0x" prefix because x is no hex digit. decimal32 takes the leading 12 of
    // "12abc". 300 overflows 8 bits and throws. The blanks around 7 are trimmed. A missing key
    // gives 0 to hex and the decimals but throws in wholeNumber.
    const BootIni ini = iniWith("[s]\nhex=1F0a\nnothex=0x10\nword=12abc\nhalf=2.5\nbig=300\nwhole= 7 \nwords=seven\n");
    const QString s = QStringLiteral("s");
    EXPECT_EQ(ini.hex(s, QStringLiteral("hex")), 0x1F0A);
    EXPECT_EQ(ini.hex(s, QStringLiteral("missing")), 0);
    EXPECT_THROW(ini.hex(s, QStringLiteral("nothex")), BootIniError);
    EXPECT_EQ(ini.decimal32(s, QStringLiteral("word")), 12);
    EXPECT_EQ(ini.decimal16(s, QStringLiteral("half")), 2);  // ties go to the even number
    EXPECT_EQ(ini.decimal8(s, QStringLiteral("missing")), 0);
    EXPECT_THROW(ini.decimal8(s, QStringLiteral("big")), BootIniError);
    EXPECT_EQ(ini.wholeNumber(s, QStringLiteral("whole")), 7);
    EXPECT_THROW(ini.wholeNumber(s, QStringLiteral("words")), BootIniError);
    EXPECT_THROW(ini.wholeNumber(s, QStringLiteral("missing")), BootIniError);
}

// A value ends at its first NUL, as it does in the 20-character buffer it is read through.
TEST_F(BootIniTest, ValuesEndAtTheirFirstNul)
{
    // The literal is split after each NUL so the hex escape does not swallow the digits. maxretry
    // reads empty, so decimal16 gives 0 and never sees the 65536 that would overflow it.
    const BootIni ini = iniWith(QByteArrayLiteral("[PIC24FBOOT]\nmaxretry=\0" "65536\nbitrateindex=3\0x\n"
                                                  "userresetvector=C00\0zz\nprogmem=prog.txt\0.bak\nselectdevwin=\0" "1\n"));
    const QString s = QStringLiteral("PIC24FBOOT");
    EXPECT_EQ(ini.ReadBootIni(s, QStringLiteral("progmem")), QStringLiteral("prog.txt"));
    EXPECT_EQ(ini.ReadBootIni(s, QStringLiteral("maxretry")), QString());
    EXPECT_EQ(ini.decimal16(s, QStringLiteral("maxretry")), 0);
    EXPECT_EQ(ini.wholeNumber(s, QStringLiteral("bitrateindex")), 3);
    EXPECT_EQ(ini.hex(s, QStringLiteral("userresetvector")), 0xC00);
    EXPECT_THROW(ini.wholeNumber(s, QStringLiteral("selectdevwin")), BootIniError);  // empty
}

TEST_F(BootIniTest, DeviceSectionReplacesTheGeneralExemptAddressesOnlyWhenItGivesThem)
{
    // Section A gives bootdelay but no userresetvector, so only the boot delay is replaced, and it
    // is read as hex: C02 becomes 0xC02.
    const BootIni ini = iniWith("[A]\nbootdelay=C02\nbytesperaddr=2\neraseblock=2048\nreadblock=256\nwriteblock=256\n"
                                "[B]\nbytesperaddr=2\neraseblock=2048\nreadblock=256\nwriteblock=96\n");
    DeviceProfile profile;
    profile.name = QStringLiteral("A");
    profile.userResetVector = 0x100;
    profile.bootDelay = 0x102;
    profile.read(ini);
    EXPECT_EQ(profile.userResetVector, 0x100);
    EXPECT_EQ(profile.bootDelay, 0xC02);
    EXPECT_TRUE(profile.usable());
    profile.name = QStringLiteral("B");  // a write block that does not divide a 256-byte row
    profile.read(ini);
    EXPECT_FALSE(profile.usable());
    profile.name = QStringLiteral("missing");
    profile.read(ini);
    EXPECT_FALSE(profile.usable());
}

}  // namespace
