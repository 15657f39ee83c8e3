#include "core/Globals.h"
#include "core/Player.h"
#include "core/StringTable.h"
#include "scoring/AdminData.h"
#include "scoring/BonusPoints.h"
#include "scoring/PlayerDetails.h"
#include "scoring/PlayerTable.h"
#include "tests/support/MemberTestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

// The process-wide player table and team names as start-up leaves them, restored afterwards.
class PlayerWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        StringTable::setLanguage(StringTable::Language::English);
        for (int team = 1; team <= 3; ++team)
            TeamNames[static_cast<std::size_t>(team)] = LoadResString(113 + team);
        ClearPlayerTable(Players);
    }
    void TearDown() override { ClearPlayerTable(Players); }

    static PlayerRecord& player(int team, int number)
    {
        return Players[static_cast<std::size_t>(Player::slotOfCode(Player::MakePlayerCode(team, number)))];
    }

    MessageRecorder messages_;
};

using AdminDataTest = PlayerWindowTest;

TEST_F(AdminDataTest, ListsEverySlotWithRunTimeAndAdminKills)
{
    player(1, 0).RunCounter = 75;
    player(1, 0).AdminKillCount = 3;
    player(1, 1).RunCounter = 59;
    player(1, 2).RunCounter = 120;

    AdminData window;
    EXPECT_EQ(window.windowTitle(), "Administration Data");
    EXPECT_EQ(window.findChild<QPushButton*>("Command1")->text(), "Close");
    const QTreeWidget* list = window.list();
    EXPECT_EQ(list->headerItem()->text(0), "Player");
    EXPECT_EQ(list->headerItem()->text(1), "Run Time");
    EXPECT_EQ(list->headerItem()->text(2), "Admin Kills");
    ASSERT_EQ(list->topLevelItemCount(), kPlayerSlots);

    const auto row = [list](int index) {
        const QTreeWidgetItem* item = list->topLevelItem(index);
        return std::vector<QString>{item->text(0), item->text(1), item->text(2)};
    };
    EXPECT_EQ(row(0), (std::vector<QString>{"Red  0", " 1H  15M", " 3"}));
    EXPECT_EQ(row(1), (std::vector<QString>{"Red  1", " 0H  59M", " 0"}));
    EXPECT_EQ(row(2), (std::vector<QString>{"Red  2", " 2H  0M", " 0"}));
    EXPECT_EQ(row(31), (std::vector<QString>{"Red  31", " 0H  0M", " 0"}));
    EXPECT_EQ(row(32), (std::vector<QString>{"Blue  0", " 0H  0M", " 0"}));
    EXPECT_EQ(row(223)[0], "Blue  95");

    window.show();
    window.findChild<QPushButton*>("Command1")->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AdminDataTest, ColumnsShareTheListWidthInThirds)
{
    AdminData window;
    for (const QSize size : {QSize(420, 480), QSize(900, 480)}) {
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
        const QTreeWidget* list = window.list();
        const int third = list->viewport()->width() / 3;
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(list->columnWidth(column), third, 2) << "column " << column << " at width " << size.width();
    }
}

using BonusPointsTest = PlayerWindowTest;

struct BonusCase {
    const char* name;
    const char* typed;
    std::int32_t value;
};

class BonusEntry : public BonusPointsTest, public testing::WithParamInterface<BonusCase> {};

TEST_P(BonusEntry, OkTakesTheLeadingNumberRoundedToEven)
{
    BonusPoints window;
    window.Value = 15;
    window.show();
    window.entry()->setText(GetParam().typed);
    window.findChild<QPushButton*>("OK")->click();
    EXPECT_EQ(window.Value, GetParam().value);
    EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, BonusEntry,
                         testing::Values(BonusCase{"TrailingText", "12abc", 12}, BonusCase{"TieDown", "2.5", 2},
                                         BonusCase{"TieUp", "3.5", 4}, BonusCase{"Empty", "", 0},
                                         BonusCase{"Negative", "-7", -7}, BonusCase{"NoNumber", "abc", 0},
                                         BonusCase{"Largest", " 2147483647", 2147483647}),
                         [](const testing::TestParamInfo<BonusCase>& info) { return std::string(info.param.name); });

TEST_F(BonusPointsTest, ShowsTheValuePassedInAndCancelKeepsIt)
{
    BonusPoints window;
    window.Value = 15;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Bonus Points");
    EXPECT_EQ(window.entry()->text(), " 15");
    EXPECT_EQ(window.findChild<QPushButton*>("Cancel")->text(), "Cancel");
    window.entry()->setText("99");
    window.findChild<QPushButton*>("Cancel")->click();
    EXPECT_EQ(window.Value, 15);
    EXPECT_FALSE(window.isVisible());

    window.show();
    window.entry()->setText("99");
    window.close();
    EXPECT_EQ(window.Value, 15);
}

TEST_F(BonusPointsTest, NumberBeyond32BitsIsRefusedWithAMessage)
{
    BonusPoints window;
    window.Value = 15;
    window.show();
    for (const char* typed : {"2147483648", "-2147483649", "1e12"}) {
        SCOPED_TRACE(typed);
        messages_.clear();
        window.entry()->setText(typed);
        window.findChild<QPushButton*>("OK")->click();
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_TRUE(messages_.shown()[0].text.contains("-2147483648 to 2147483647"));
        EXPECT_EQ(window.Value, 15);
        EXPECT_TRUE(window.isVisible());
    }
}

class PlayerDetailsTest : public PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale_);
        PlayerWindowTest::TearDown();
    }

    QString shown(const PlayerDetails& window, const char* display)
    {
        return window.findChild<QLabel*>(display)->text();
    }

    static QStringList rows(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    static int slotOf(int team, int number) { return Player::slotOfCode(Player::MakePlayerCode(team, number)); }

    MemberTestDatabase members_;
    QLocale previousLocale_;
};

TEST_F(PlayerDetailsTest, ShowsTheSlotsNumbersAndBothHitListsWithMemberNames)
{
    const auto ann = members_.addMember();
    PlayerRecord& red4 = player(1, 4);
    red4.ShotCount = 10;
    red4.TotalDamage = 80;
    red4.Soldiering = 122;
    red4.HealCount = 2;
    red4.AmmoAddCount = 1;
    red4.AdminKillCount = 3;
    red4.RespawnCount = 4;
    red4.DeathCount = -1;
    red4.RunCounter = 75;
    red4.RemainingHealth = 50;
    red4.RemainingClips = -3;
    red4.RemainingAmmo = 30;
    red4.SecondaryDamage = 10;
    red4.PrimaryDamage = 25;
    red4.MemberIndex = 0;
    red4.DallasID = "EFCDAB8967452301";
    red4.Committed = true;
    red4.PowerCheatFlag = 1;
    red4.Accuracy = 0.4567F;
    red4.RadiationDamage = 8;
    red4.StunCount = 2;
    red4.HitData[static_cast<std::size_t>(slotOf(2, 7))] = 25;  // from Blue 7, a member
    red4.HitData[static_cast<std::size_t>(slotOf(2, 8))] = 5;   // from Blue 8, a guest
    red4.HitData[static_cast<std::size_t>(slotOf(1, 4))] = 3;   // from itself
    player(2, 7).MemberIndex = ann;
    player(2, 7).HitData[static_cast<std::size_t>(slotOf(1, 4))] = 40;  // Red 4 hit Blue 7
    player(3, 1).HitData[static_cast<std::size_t>(slotOf(1, 4))] = -2;  // not above 0

    PlayerDetails window(members_.records, members_.locator());
    window.Index = static_cast<std::int16_t>(slotOf(1, 4));
    window.show();

    EXPECT_EQ(window.windowTitle(), "Player Detailed Data");
    const std::pair<const char*, const char*> expected[] = {
        {"PlayerIDDisplay", "Red 4"},
        {"TotalShotsDisplay", " 10"}, {"DamageDisplay", " 80"},          {"SoldieringDisplay", " 122"},
        {"HealDisplay", " 2"},        {"AmmoAddDisplay", " 1"},          {"AdminKillDisplay", " 3"},
        {"RespawnDisplay", " 4"},     {"DeathDisplay", "-1"},            {"RunTimeDisplay", "75"},
        {"RemHealthDisplay", "50"},   {"RemClipsDisplay", "-3"},         {"RemAmmoDisplay", " 30"},
        {"SecondaryDamageDisplay", " 10"}, {"PrimaryDamageDisplay", " 25"}, {"MemberIndexDisplay", " 0"},
        {"MemberIDDisplay", "EFCDAB8967452301"}, {"CommitedDisplay", "True"}, {"PowerCheatDisplay", " 1"},
        {"AccuracyDisplay", "45.67%"},
    };
    for (const auto& [display, text] : expected)
        EXPECT_EQ(shown(window, display), text) << display;

    EXPECT_EQ(rows(window.whoYouHit()), (QStringList{"Red 4:  3", "Blue 7:  40  (Ann Lee)"}));
    EXPECT_EQ(rows(window.whoHitYou()),
              (QStringList{"Red 4:  3", "Blue 7:  25  (Ann Lee)", "Blue 8:  5", "Radiation:  8", "Stuns:  2"}));
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(PlayerDetailsTest, RefillsAtEveryShowingAndShowsNothingForIndexZero)
{
    PlayerRecord& red4 = player(1, 4);
    red4.HitData[static_cast<std::size_t>(slotOf(2, 7))] = 25;
    player(2, 7).MemberIndex = 999;  // no longer in the member table

    PlayerDetails window(members_.records, members_.locator());
    window.Index = static_cast<std::int16_t>(slotOf(1, 4));
    window.show();
    EXPECT_EQ(shown(window, "AccuracyDisplay"), "N/A");
    EXPECT_EQ(shown(window, "CommitedDisplay"), "False");
    EXPECT_EQ(rows(window.whoHitYou()), QStringList{"Blue 7:  25"});
    EXPECT_EQ(members_.lookups, std::vector<std::int32_t>{999});

    window.findChild<QPushButton*>("OKButton")->click();
    EXPECT_FALSE(window.isVisible());
    red4.ExplosiveDamage = 4;
    red4.ShotCount = 12;
    window.show();
    EXPECT_EQ(shown(window, "TotalShotsDisplay"), " 12");
    EXPECT_EQ(rows(window.whoHitYou()), (QStringList{"Blue 7:  25", "Explosive:  4"}));

    window.hide();
    window.Index = 0;
    red4.ShotCount = 13;
    window.show();
    EXPECT_EQ(shown(window, "TotalShotsDisplay"), " 12");
    EXPECT_EQ(shown(window, "PlayerIDDisplay"), "Red 4");

    window.hide();
    window.Index = static_cast<std::int16_t>(slotOf(3, 31));
    window.show();
    EXPECT_EQ(shown(window, "PlayerIDDisplay"), "Yellow 31");
}

TEST_F(PlayerDetailsTest, LinesOfEveryFrameStandAsCloseAsThoseOfTheLongestFrame)
{
    PlayerDetails window(members_.records, members_.locator());
    window.show();
    QCoreApplication::processEvents();
    const auto spacing = [&window](const char* upper, const char* lower) {
        return window.findChild<QLabel*>(lower)->y() - window.findChild<QLabel*>(upper)->y();
    };
    const int general = spacing("PowerCheatDisplay", "AdminKillDisplay");
    EXPECT_NEAR(spacing("SoldieringDisplay", "AccuracyDisplay"), general, 2);
    EXPECT_NEAR(spacing("DamageDisplay", "TotalShotsDisplay"), general, 2);
    EXPECT_NEAR(spacing("DeathDisplay", "RunTimeDisplay"), general, 2);
}

}  // namespace
