#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/SoldieringWeightsStore.h"
#include "core/NumberText.h"
#include "missions_members/SoldieringCalc.h"
#include "shell/frmRx.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/SettingsSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>

#include <gtest/gtest.h>

#include <array>

namespace {

class SoldieringWeightsTest : public testing::Test {
protected:
    void SetUp() override
    {
        DataPath = testDataFolder();
        ASSERT_TRUE(QDir().mkpath(DataPath));
        SoldierWeights = SoldierWeightRecord{};
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    QByteArray fileText() const
    {
        QFile file(settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

std::array<double, 6> fields(const SoldierWeightRecord& weights)
{
    return {weights.TotalDamage, weights.Respawns, weights.Heals,
            weights.AmmoAdds, weights.Accuracy, weights.FriendlyFireFactor};
}

TEST_F(SoldieringWeightsTest, NoFileGivesTheDefaults)
{
    SoldierWeights = {9, 9, 9, 9, 9, 9};
    LoadSoldieringWeights();
    EXPECT_EQ(SoldierWeights.TotalDamage, 1);
    EXPECT_EQ(SoldierWeights.Respawns, -1);
    EXPECT_EQ(SoldierWeights.Heals, -1);
    EXPECT_EQ(SoldierWeights.AmmoAdds, -1);
    EXPECT_EQ(SoldierWeights.Accuracy, 1);
    EXPECT_EQ(SoldierWeights.FriendlyFireFactor, -1);
}

TEST_F(SoldieringWeightsTest, SavingTheDefaultsWritesTheSettingsFileForm)
{
    SaveSoldieringWeights();
    EXPECT_EQ(fileText(), "[soldiering_calc]\r\ntotal_damage= 1\r\nrespawns=-1\r\nheals=-1\r\nammo_adds=-1\r\n"
                          "accuracy= 1\r\nfriendly_fire_factor=-1\r\n");
}

TEST_F(SoldieringWeightsTest, FractionsRoundTripUnderACommaDecimalLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SoldierWeights = {0.5, -0.25, 2.5, 0.25, 0.125, -0.75};
    SaveSoldieringWeights();
    EXPECT_TRUE(fileText().contains("total_damage= .5\r\n"));
    EXPECT_TRUE(fileText().contains("respawns=-.25\r\n"));
    SoldierWeights = SoldierWeightRecord{};
    LoadSoldieringWeights();
    EXPECT_EQ(SoldierWeights.TotalDamage, 0.5);
    EXPECT_EQ(SoldierWeights.Respawns, -0.25);
    EXPECT_EQ(SoldierWeights.Heals, 2.5);
    EXPECT_EQ(SoldierWeights.AmmoAdds, 0.25);
    EXPECT_EQ(SoldierWeights.Accuracy, 0.125);
    EXPECT_EQ(SoldierWeights.FriendlyFireFactor, -0.75);
}

TEST_F(SoldieringWeightsTest, HandEditedNonNumbersFallBackToTheKeysDefault)
{
    WriteIni("soldiering_calc", "total_damage", "lots");
    WriteIni("soldiering_calc", "heals", "2,5");
    WriteIni("soldiering_calc", "accuracy", " 3");
    LoadSoldieringWeights();
    EXPECT_EQ(SoldierWeights.TotalDamage, 1);
    EXPECT_EQ(SoldierWeights.Heals, -1);
    EXPECT_EQ(SoldierWeights.Accuracy, 3);
}

TEST_F(SoldieringWeightsTest, InfiniteOrNaNWeightsInTheFileAreNoNumbers)
{
    const char* const texts[] = {"1e999", "-1e999", "inf", "-inf", "Infinity", "nan", "NaN"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        for (const char* key : {"total_damage", "respawns", "friendly_fire_factor"})
            WriteIni("soldiering_calc", key, text);
        LoadSoldieringWeights();
        EXPECT_EQ(SoldierWeights.TotalDamage, 1);
        EXPECT_EQ(SoldierWeights.Respawns, -1);
        EXPECT_EQ(SoldierWeights.FriendlyFireFactor, -1);
    }
    WriteIni("soldiering_calc", "total_damage", " 1E+300");
    LoadSoldieringWeights();
    EXPECT_EQ(SoldierWeights.TotalDamage, 1e300);
}

TEST_F(SoldieringWeightsTest, TypedWeightBeyondTheNumberRangeIsNoNumber)
{
    SoldieringCalc dialog;
    const struct {
        QLineEdit* box;
        const char* typed;
    } boxes[] = {{dialog.TotalDamage, "1e999"}, {dialog.Respawns, "-1e999x"}, {dialog.Heals, "inf"},
                 {dialog.AmmoAdds, "nan"}, {dialog.Accuracy, " 2.5e3"}};
    for (const auto& box : boxes)
        box.box->setText(box.typed);
    dialog.SaveExit_Click();
    EXPECT_EQ(SoldierWeights.TotalDamage, 0);
    EXPECT_EQ(SoldierWeights.Respawns, 0);
    EXPECT_EQ(SoldierWeights.Heals, 0);
    EXPECT_EQ(SoldierWeights.AmmoAdds, 0);
    EXPECT_EQ(SoldierWeights.Accuracy, 2500);

    SaveSoldieringWeights();
    EXPECT_FALSE(fileText().toLower().contains("inf"));
    EXPECT_TRUE(fileText().contains("total_damage= 0\r\n"));
}

TEST_F(SoldieringWeightsTest, AKillWhileSavingLeavesOneWholeSetOfWeights)
{
    // Every weight differs between the two sets, so a mix of them shows in any key.
    const SoldierWeightRecord first{1, -1, -1, -1, 1, -1};
    const SoldierWeightRecord second{2.5, -0.5, 3, -4, 0.25, -2};
    SoldierWeights = first;
    ASSERT_EQ(SaveSoldieringWeights(), std::nullopt);
    killWhileWriting(
        [&] {
            for (;;) {
                SoldierWeights = first;
                SaveSoldieringWeights();
                SoldierWeights = second;
                SaveSoldieringWeights();
            }
        },
        60, 20000,
        [&](int round) {
            SCOPED_TRACE(round);
            for (const char* key : {"total_damage", "respawns", "heals", "ammo_adds", "accuracy", "friendly_fire_factor"})
                EXPECT_TRUE(NumberText::parseDecimal(ReadIni("soldiering_calc", key, "absent"))) << key;
            LoadSoldieringWeights();
            const auto stored = fields(SoldierWeights);
            EXPECT_TRUE(stored == fields(first) || stored == fields(second)) << fileText().toStdString();
        });
}

TEST_F(SoldieringWeightsTest, WeightsThatCannotBeStoredAreReportedAndKeptForTheScoring)
{
    SmallDisk disk(1 << 20);
    MessageRecorder messages;
    frmRx window;
    ASSERT_TRUE(window.Form_Load());
    messages.clear();
    const QByteArray before = "[soldiering_calc]\r\nheals=-1\r\n";
    ASSERT_TRUE(settingsFileOn(disk, before));
    ASSERT_TRUE(disk.makeReadOnly());

    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        dialog.Heals->setText("0.25");
        dialog.SaveExit_Click();
    });
    window.findChild<QAction*>("mnuSoldieringCalc")->trigger();
    EXPECT_TRUE(oneUnstoredSettingsMessage(messages.shown(), "Read-only file system"));
    EXPECT_EQ(SoldierWeights.Heals, 0.25);
    EXPECT_EQ(fileText(), before);
}

}  // namespace
