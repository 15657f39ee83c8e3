/*
 * Checks that StringTable picks Simplified Chinese only for mainland China, Singapore and
 * Hans-script locales, and English for every other listed locale, including the Traditional
 * Chinese regions. It then checks LoadResString texts in both languages, and that ids 101 to 218
 * all hold text except four. The language is global state changed through setLanguage, so the
 * fixture sets English again after each test to keep one test's choice from leaking into the next.
 */
#include "core/StringTable.h"

#include <gtest/gtest.h>

namespace {

// One row per locale: the name handed to QLocale and the language it must map to.
struct LocaleCase {
    const char* locale;
    StringTable::Language expected;
};

class LanguageChoice : public testing::TestWithParam<LocaleCase> {};

TEST_P(LanguageChoice, FollowsTheLocale)
{
    EXPECT_EQ(StringTable::languageForLocale(QLocale(QString::fromLatin1(GetParam().locale))), GetParam().expected);
}

// zh_Hans_HK maps to Chinese while zh_HK and zh_TW stay English, so the script decides here and
// not the region alone.
INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageChoice,
    testing::Values(LocaleCase{"en_US", StringTable::Language::English},
                    LocaleCase{"de_DE", StringTable::Language::English},
                    LocaleCase{"fr_FR", StringTable::Language::English},
                    LocaleCase{"zh_CN", StringTable::Language::SimplifiedChinese},
                    LocaleCase{"zh_SG", StringTable::Language::SimplifiedChinese},
                    LocaleCase{"zh_Hans_HK", StringTable::Language::SimplifiedChinese},
                    LocaleCase{"zh_TW", StringTable::Language::English},
                    LocaleCase{"zh_HK", StringTable::Language::English}));

class StringTableTest : public testing::Test {
protected:
    void TearDown() override { StringTable::setLanguage(StringTable::Language::English); }
};

TEST_F(StringTableTest, EnglishAndChineseTexts)
{
    StringTable::setLanguage(StringTable::Language::English);
    EXPECT_EQ(LoadResString(205), "Load Game");
    EXPECT_EQ(LoadResString(148), "Hold the mouse over an objective to  see a description of what the objective is.");
    EXPECT_EQ(LoadResString(192), "Primary  Objective");
    // Under Simplified Chinese some ids still give English text, as 204 to 207 show, while 114 and
    // 218 give Chinese.
    StringTable::setLanguage(StringTable::Language::SimplifiedChinese);
    EXPECT_EQ(LoadResString(204), "Games");
    EXPECT_EQ(LoadResString(205), "Laod game");
    EXPECT_EQ(LoadResString(206), "Save Game");
    EXPECT_EQ(LoadResString(207), "Clear Game");
    EXPECT_EQ(LoadResString(114), QString::fromUtf8("红"));
    EXPECT_EQ(LoadResString(218), QString::fromUtf8("关于"));
}

TEST_F(StringTableTest, HoldsEveryNumberButTheUnusedOnes)
{
    StringTable::setLanguage(StringTable::Language::English);
    int present = 0;
    // The range 101 to 218 holds 118 ids; less the four unused ones, that leaves 114 holding text.
    // Ids 100 and 219, just outside the range, are empty.
    for (int id = 101; id <= 218; ++id) {
        const bool unused = id == 125 || id == 127 || id == 128 || id == 174;
        EXPECT_EQ(LoadResString(id).isEmpty(), unused) << id;
        present += unused ? 0 : 1;
    }
    EXPECT_EQ(present, 114);
    EXPECT_TRUE(LoadResString(100).isEmpty());
    EXPECT_TRUE(LoadResString(219).isEmpty());
}

}  // namespace
