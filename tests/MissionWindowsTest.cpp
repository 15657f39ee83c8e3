#include "core/Databases.h"
#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/StringTable.h"
#include "shell/frmRx.h"
#include "missions_members/MissionNameEntry.h"
#include "missions_members/MissionResultEntry.h"
#include "missions_members/Members.h"
#include "missions_members/Scenarios.h"
#include "missions_members/SoldieringCalc.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// The main window started as the program starts it, with the mission and member windows
// reached through its menus.
class MissionWindowsTest : public testing::Test {
protected:
    void TearDown() override
    {
        window_.reset();
        WordApplication::setStarter(nullptr);
        StringTable::setLanguage(StringTable::Language::English);
        QLocale::setDefault(QLocale::c());
        SoldierWeights = SoldierWeightRecord{};
        MissionResults = {};
        ClearPlayerTable(Players);
    }

    void startWindow()
    {
        window_ = std::make_unique<frmRx>();
        ASSERT_TRUE(window_->Form_Load());
        messages_.clear();
    }

    void trigger(const char* name)
    {
        QAction* action = window_->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }

    // A mission with objective descriptions, chosen in the main window's mission list.
    void activateMission()
    {
        ASSERT_TRUE(ScenariosRS.AddNew());
        ScenariosRS.setValue("MissionName", "Hill");
        ScenariosRS.setValue("MissionDescription", "Take the hill");
        ScenariosRS.setValue("PrimaryObjectiveDescriptionA", "Hold the hill\r\nuntil the whistle");
        ScenariosRS.setValue("SecondaryObjectiveDescriptionC", "Bring the flag home");
        ASSERT_TRUE(ScenariosRS.Update());
        window_->RefreshMissionList();
        window_->activeMission()->setCurrentIndex(2);
    }

    QString iniValue(const char* key) { return ReadIni("soldiering_calc", QLatin1String(key), "<missing>"); }

    MessageRecorder messages_;
    std::unique_ptr<frmRx> window_;
};

struct CaptionCase {
    StringTable::Language language;
    const char* missionSetup;
    const char* missionSelection;
    const char* teamA;
    const char* soldiering;
    const char* saveAndExit;
    const char* missionResults;
    const char* primaryCompleted;
};

class WindowCaptions : public MissionWindowsTest, public testing::WithParamInterface<CaptionCase> {};

TEST_P(WindowCaptions, WindowsOpenFromTheMenusInTheUsersLanguage)
{
    const CaptionCase& expected = GetParam();
    StringTable::setLanguage(expected.language);
    startWindow();

    whenModalShows<Scenarios>([&](Scenarios& editor) {
        EXPECT_EQ(editor.windowTitle(), QString::fromUtf8(expected.missionSetup));
        EXPECT_EQ(editor.findChild<QGroupBox*>()->title(), QString::fromUtf8(expected.missionSelection));
        EXPECT_EQ(editor.findChild<QTabBar*>("ObjectivesTab")->tabText(0), QString::fromUtf8(expected.teamA));
        EXPECT_EQ(editor.findChild<QPushButton*>("Edit")->text(), "Edit");
        editor.SelectExit_Click();
    });
    trigger("mnuSetupMissions");

    whenModalShows<SoldieringCalc>([&](SoldieringCalc& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(expected.soldiering));
        EXPECT_EQ(dialog.findChild<QPushButton*>("SaveExit")->text(), QString::fromUtf8(expected.saveAndExit));
        dialog.Cancel_Click();
    });
    trigger("mnuSoldieringCalc");

    activateMission();
    whenModalShows<MissionResultEntry>([&](MissionResultEntry& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(expected.missionResults));
        EXPECT_EQ(dialog.primaryCompleted()[0]->text(), QString::fromUtf8(expected.primaryCompleted));
        dialog.OK_Click();
    });
    trigger("mnuMissionResults");

    whenModalShows<Members>([](Members& editor) {
        EXPECT_EQ(editor.windowTitle(), "Members");
        editor.OK_Click();
    });
    trigger("mnuManageMembers");
    EXPECT_TRUE(messages_.shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WindowCaptions,
    testing::Values(CaptionCase{StringTable::Language::English, "Mission Setup", "Mission Selection", "Team A",
                                "Soldiering Calculation", "Save and Exit", "Mission Results", "Primary Completed"},
                    CaptionCase{StringTable::Language::SimplifiedChinese, "任务设置", "任务选择", "A 队", "军人分数计算",
                                "存储并退出", "任务结果", "第一位完成"}));

TEST_F(MissionWindowsTest, MissionAddedInTheEditorAppearsInTheMainMissionList)
{
    startWindow();
    whenModalShows<Scenarios>([this](Scenarios& editor) {
        whenModalShows<MissionNameEntry>([](MissionNameEntry& prompt) {
            prompt.missionEntry()->setText("Alpha");
            prompt.OK_Click();
        });
        editor.NewButton_Click();
        messages_.queueAnswer(MsgBox::Answer::No);
        editor.SelectExit_Click();
    });
    trigger("mnuSetupMissions");
    QComboBox* missions = window_->activeMission();
    ASSERT_EQ(missions->count(), 3);
    EXPECT_EQ(missions->itemText(2), "Alpha");
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Data is not saved! Save it now?"});
    EXPECT_EQ(window_->findChild<Scenarios*>(), nullptr);
}

TEST_F(MissionWindowsTest, MissionResultsAreStoredByOkOnlyAndShownAgainAtEveryOpening)
{
    startWindow();
    activateMission();

    whenModalShows<MissionResultEntry>([](MissionResultEntry& dialog) {
        const auto teams = dialog.teamBoxes();
        EXPECT_EQ(teams[0]->currentText(), "Red");
        EXPECT_EQ(teams[1]->currentText(), "Blue");
        EXPECT_EQ(teams[2]->currentText(), "Yellow");
        EXPECT_EQ(teams[2]->count(), 3);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_FALSE(dialog.primaryCompleted()[k]->isChecked());
            EXPECT_FALSE(dialog.secondaryCompleted()[k]->isChecked());
        }
        EXPECT_EQ(dialog.primaryCompleted()[0]->toolTip(), "Hold the hill");
        EXPECT_EQ(dialog.secondaryCompleted()[2]->toolTip(), "Bring the flag home");
        dialog.primaryCompleted()[1]->setChecked(true);
        teams[2]->setEditText("Green");
        dialog.OK_Click();
    });
    trigger("mnuMissionResults");
    EXPECT_TRUE(MissionResults[2].PrimaryCompleted);
    EXPECT_FALSE(MissionResults[2].SecondaryCompleted);
    EXPECT_EQ(MissionResults[3].TeamName, "Green");
    EXPECT_EQ(MissionResults[1].TeamName, "Red");

    whenModalShows<MissionResultEntry>([](MissionResultEntry& dialog) {
        dialog.secondaryCompleted()[0]->setChecked(true);
        dialog.teamBoxes()[0]->setEditText("Blue");
        dialog.close();
    });
    trigger("mnuMissionResults");
    EXPECT_FALSE(MissionResults[1].SecondaryCompleted);
    EXPECT_EQ(MissionResults[1].TeamName, "Red");

    whenModalShows<MissionResultEntry>([](MissionResultEntry& dialog) {
        EXPECT_FALSE(dialog.secondaryCompleted()[0]->isChecked());
        EXPECT_TRUE(dialog.primaryCompleted()[1]->isChecked());
        EXPECT_EQ(dialog.teamBoxes()[0]->currentText(), "Red");
        EXPECT_EQ(dialog.teamBoxes()[2]->currentText(), "Green");
        dialog.OK_Click();
    });
    trigger("mnuMissionResults");
    EXPECT_TRUE(messages_.shown().empty());
}

// Presses and releases a key on the widget that has the keyboard focus, as the keyboard would.
void pressKey(int key, const QString& text)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // Return may close the dialog, and with it the focus.
        if (QWidget* target = QApplication::focusWidget()) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(target, &event);
        }
    }
}

TEST_F(MissionWindowsTest, TeamTypedInTheResultsIsStoredAsTypedWhicheverWayTheBoxIsLeft)
{
    startWindow();
    activateMission();
    // Return and Tab leave the box before OK; a text that differs from a team name only in case,
    // or is the start of one, must not turn into that name.
    const struct {
        const char* how;
        std::optional<std::pair<Qt::Key, QString>> key;
    } leavings[] = {{"Return", std::pair{Qt::Key_Return, QStringLiteral("\r")}},
                    {"Tab", std::pair{Qt::Key_Tab, QStringLiteral("\t")}},
                    {"OK", std::nullopt}};
    for (const auto& leaving : leavings) {
        for (const std::string typed : {"yellow", "RED", "Re", "Blue"}) {
            whenModalShows<MissionResultEntry>([&](MissionResultEntry& dialog) {
                QComboBox* team = dialog.teamBoxes()[1];
                QApplication::setActiveWindow(&dialog);
                team->setFocus();
                team->clearEditText();
                for (QChar character : QString::fromStdString(typed))
                    pressKey(character.toUpper().unicode(), QString(character));
                if (leaving.key)
                    pressKey(leaving.key->first, leaving.key->second);
                if (dialog.isVisible()) {
                    EXPECT_EQ(team->currentText().toStdString(), typed) << leaving.how;
                    dialog.OK_Click();
                }
            });
            trigger("mnuMissionResults");
            EXPECT_EQ(MissionResults[2].TeamName.toStdString(), typed) << leaving.how;
        }
    }
}

TEST_F(MissionWindowsTest, SoldieringCancelStillWritesAllSixWeights)
{
    startWindow();
    QFile::remove(settingsFilePath());
    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        dialog.TotalDamage->setText("7");
        dialog.Cancel_Click();
    });
    trigger("mnuSoldieringCalc");
    EXPECT_EQ(SoldierWeights.TotalDamage, 1);
    for (const auto& [key, value] : {std::pair{"total_damage", "1"}, std::pair{"respawns", "-1"}, std::pair{"heals", "-1"},
                                     std::pair{"ammo_adds", "-1"}, std::pair{"accuracy", "1"},
                                     std::pair{"friendly_fire_factor", "-1"}})
        EXPECT_EQ(iniValue(key), value) << key;
}

TEST_F(MissionWindowsTest, SoldieringWeightsSurviveARestartUnderACommaDecimalLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    startWindow();
    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        EXPECT_EQ(dialog.Heals->text(), "-1");
        dialog.Heals->setText("0.25");
        dialog.SaveExit_Click();
    });
    trigger("mnuSoldieringCalc");
    EXPECT_EQ(SoldierWeights.Heals, 0.25);

    window_.reset();
    SoldierWeights = SoldierWeightRecord{};
    startWindow();
    EXPECT_EQ(SoldierWeights.Heals, 0.25);
    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        EXPECT_EQ(dialog.Heals->text(), "0.25");
        dialog.Cancel_Click();
    });
    trigger("mnuSoldieringCalc");
}

TEST_F(MissionWindowsTest, ClosingTheWeightsOrResultsRescoresOnlyALoadedGame)
{
    startWindow();
    Players[5].Active = true;
    const auto closeBoth = [this] {
        whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) { dialog.Cancel_Click(); });
        trigger("mnuSoldieringCalc");
        whenModalShows<MissionResultEntry>([](MissionResultEntry& dialog) { dialog.OK_Click(); });
        trigger("mnuMissionResults");
    };
    activateMission();
    closeBoth();
    EXPECT_EQ(window_->scoreDisplay()->topLevelItemCount(), 0);

    ScoreBuffer.fill(0);
    window_->AnalyseData();
    Players[5].Active = true;
    window_->scoreDisplay()->clear();
    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) { dialog.Cancel_Click(); });
    trigger("mnuSoldieringCalc");
    EXPECT_EQ(window_->scoreDisplay()->topLevelItemCount(), 1);
    window_->scoreDisplay()->clear();
    whenModalShows<MissionResultEntry>([](MissionResultEntry& dialog) { dialog.OK_Click(); });
    trigger("mnuMissionResults");
    EXPECT_EQ(window_->scoreDisplay()->topLevelItemCount(), 1);
}

TEST_F(MissionWindowsTest, ManageMembersNeverOpensOnAMemberAnEarlierCallerAskedFor)
{
    startWindow();
    for (const char* first : {"Tom", "Ann"}) {
        RecordSet members = MembersDB.openRecordSet("Members");
        ASSERT_TRUE(members.AddNew());
        members.setValue("FirstName", first);
        ASSERT_TRUE(members.Update());
    }
    Members& editor = Members::loadFor(window_.get());
    editor.StartIndex = 2;
    whenModalShows<Members>([](Members& shown) {
        EXPECT_EQ(shown.StartIndex, 0);
        EXPECT_EQ(shown.findChild<QLineEdit*>("FirstNameEntry")->text(), "Tom");
        shown.OK_Click();
    });
    trigger("mnuManageMembers");
    EXPECT_EQ(&Members::loadFor(window_.get()), &editor);
}

class SoldieringDialogTest : public testing::Test {
protected:
    void TearDown() override { SoldierWeights = SoldierWeightRecord{}; }
    QWidget owner_;
};

TEST_F(SoldieringDialogTest, SaveStoresEachBoxsLeadingNumberAndLeavesFriendlyFireAlone)
{
    SoldierWeights.FriendlyFireFactor = -0.5;
    SoldieringCalc dialog;
    const std::vector<QString> shown = {dialog.TotalDamage->text(), dialog.Respawns->text(), dialog.Heals->text(),
                                        dialog.AmmoAdds->text(), dialog.Accuracy->text()};
    EXPECT_EQ(shown, (std::vector<QString>{"1", "-1", "-1", "-1", "1"}));
    dialog.TotalDamage->setText("2.5x");
    dialog.Respawns->setText(" -3");
    dialog.Heals->setText("0.25");
    dialog.AmmoAdds->setText("");
    dialog.Accuracy->setText("abc");
    dialog.SaveExit_Click();
    EXPECT_EQ(SoldierWeights.TotalDamage, 2.5);
    EXPECT_EQ(SoldierWeights.Respawns, -3);
    EXPECT_EQ(SoldierWeights.Heals, 0.25);
    EXPECT_EQ(SoldierWeights.AmmoAdds, 0);
    EXPECT_EQ(SoldierWeights.Accuracy, 0);
    EXPECT_EQ(SoldierWeights.FriendlyFireFactor, -0.5);
}

TEST_F(SoldieringDialogTest, TextTypedBeforeCancelStaysUntilTheCloseBoxUnloadsTheDialog)
{
    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        dialog.TotalDamage->setText("7");
        dialog.Cancel_Click();
    });
    SoldieringCalc::showFor(&owner_);
    EXPECT_EQ(SoldierWeights.TotalDamage, 1);

    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        EXPECT_EQ(dialog.TotalDamage->text(), "7");
        dialog.close();
    });
    SoldieringCalc::showFor(&owner_);
    EXPECT_EQ(SoldierWeights.TotalDamage, 1);

    whenModalShows<SoldieringCalc>([](SoldieringCalc& dialog) {
        EXPECT_EQ(dialog.TotalDamage->text(), "1");
        dialog.TotalDamage->setText("7");
        dialog.SaveExit_Click();
    });
    SoldieringCalc::showFor(&owner_);
    EXPECT_EQ(SoldierWeights.TotalDamage, 7);
}

}  // namespace
