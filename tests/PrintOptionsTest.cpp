// The print options dialog and the main window's Print Score Sheets entry.
#include "core/Player.h"
#include "shell/frmRx.h"
#include "scoring/PlayerTable.h"
#include "scoring/PrintOptions.h"
#include "tests/OfficeSupport.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrintOptionsTest : public testing::Test {
protected:
    void SetUp() override { dialog_.show(); }

    template <class Control>
    Control* control(const char* name)
    {
        auto* found = dialog_.findChild<Control*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void chooseOnePlayer(int team, int number)
    {
        control<QRadioButton>("PrintOne")->setChecked(true);
        control<QComboBox>("TeamID")->setCurrentIndex(team - 1);
        control<QComboBox>("PlayerID")->setCurrentIndex(number);
    }

    // OK as the operator gives it: on a shown dialog.
    void ok()
    {
        dialog_.show();
        control<QPushButton>("OK")->click();
    }

    MessageRecorder messages_;
    PrintOptions dialog_;
};

TEST_F(PrintOptionsTest, FirstOpeningOkPrintsTheActivePlayersOnThePrinter)
{
    EXPECT_EQ(dialog_.windowTitle(), "Print Options");
    EXPECT_EQ(dialog_.Action, 0);
    EXPECT_EQ(dialog_.Output, 0);
    ok();
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_EQ(dialog_.Action, 1001);
    EXPECT_EQ(dialog_.Output, 1);
    EXPECT_FALSE(dialog_.HideRankings);
}

TEST_F(PrintOptionsTest, ListsHoldTheTeamsAndTheNumbersAsSignedText)
{
    for (const char* teams : {"TeamID", "TeamID2"}) {
        auto* list = control<QComboBox>(teams);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->itemText(2), "Yellow");
        EXPECT_EQ(list->currentIndex(), 0);
    }
    auto* numbers = control<QComboBox>("PlayerID");
    ASSERT_EQ(numbers->count(), 96);
    EXPECT_EQ(numbers->itemText(0), " 0");
    EXPECT_EQ(numbers->itemText(95), " 95");
}

TEST_F(PrintOptionsTest, EachChoiceEnablesItsLists)
{
    struct Case {
        const char* choice;
        bool oneLists;
        bool teamList;
    };
    for (const Case& c : {Case{"PrintOne", true, false}, Case{"PrintTeam", false, true},
                          Case{"PrintAll", false, false}, Case{"PrintOne", true, false}, Case{"PrintActive", false, false}}) {
        control<QRadioButton>(c.choice)->click();
        EXPECT_EQ(control<QComboBox>("TeamID")->isEnabled(), c.oneLists) << c.choice;
        EXPECT_EQ(control<QComboBox>("PlayerID")->isEnabled(), c.oneLists) << c.choice;
        EXPECT_EQ(control<QComboBox>("TeamID2")->isEnabled(), c.teamList) << c.choice;
    }
}

TEST_F(PrintOptionsTest, YellowFortyIsRefusedUntilTheNumberFitsTheTeam)
{
    chooseOnePlayer(3, 40);
    ok();
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown().front().text, "Invalid player ID selected for this Team");
    EXPECT_EQ(messages_.shown().front().icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(messages_.shown().front().buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(messages_.shown().front().title, MsgBox::programTitle());
    EXPECT_TRUE(dialog_.isVisible());

    control<QComboBox>("PlayerID")->setCurrentIndex(31);
    ok();
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(dialog_.Action, 1);
    EXPECT_EQ(dialog_.Team, 3);
    EXPECT_EQ(dialog_.Player, 31);
}

TEST_F(PrintOptionsTest, RedNinetyFiveIsAccepted)
{
    chooseOnePlayer(1, 95);
    ok();
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_EQ(dialog_.Action, 1);
    EXPECT_EQ(dialog_.Team, 1);
    EXPECT_EQ(dialog_.Player, 95);
}

TEST_F(PrintOptionsTest, TeamChoiceKeepsTheLastPlayerNumber)
{
    chooseOnePlayer(2, 60);
    ok();
    control<QRadioButton>("PrintTeam")->setChecked(true);
    control<QComboBox>("TeamID2")->setCurrentIndex(2);
    ok();
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_EQ(dialog_.Action, 500);
    EXPECT_EQ(dialog_.Team, 3);
    EXPECT_EQ(dialog_.Player, 60);
    dialog_.show();
    EXPECT_TRUE(control<QRadioButton>("PrintTeam")->isChecked());
    EXPECT_TRUE(control<QComboBox>("TeamID2")->isEnabled());
    EXPECT_EQ(control<QComboBox>("TeamID2")->currentIndex(), 2);
}

TEST_F(PrintOptionsTest, CancelAndTheCloseBoxPrintNothingAndKeepTheOtherResults)
{
    control<QRadioButton>("PrintFile")->setChecked(true);
    control<QCheckBox>("HideRank")->setChecked(true);
    ok();
    EXPECT_EQ(dialog_.Output, 2);
    EXPECT_TRUE(dialog_.HideRankings);

    for (const auto& close : {std::function<void()>([&] { control<QPushButton>("Cancel")->click(); }),
                              std::function<void()>([&] { dialog_.close(); })}) {
        dialog_.show();
        control<QRadioButton>("PrintPrinter")->setChecked(true);
        control<QCheckBox>("HideRank")->setChecked(false);
        close();
        EXPECT_FALSE(dialog_.isVisible());
        EXPECT_EQ(dialog_.Action, 0);
        EXPECT_EQ(dialog_.Output, 2);
        EXPECT_TRUE(dialog_.HideRankings);
    }
}

class PrintScoresEntryTest : public testing::Test {
protected:
    void TearDown() override
    {
        window_.reset();
        ClearPlayerTable(Players);
    }

    bool startWindow()
    {
        window_ = std::make_unique<frmRx>();
        const bool started = window_->Form_Load();
        messages_.clear();
        return started;
    }

    void openAndConfirm(const std::function<void(PrintOptions&)>& choose)
    {
        whenModalShows<PrintOptions>([choose](PrintOptions& dialog) {
            choose(dialog);
            dialog.findChild<QPushButton*>("OK")->click();
        });
        window_->findChild<QAction*>("mnuPrintScores")->trigger();
    }

    MessageRecorder messages_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(PrintScoresEntryTest, PrintsWithTheChosenActionAndKeepsTheDialogLoaded)
{
    ASSERT_TRUE(startWindow());
    ASSERT_TRUE(window_->findChild<QAction*>("mnuPrintScores")->isEnabled());

    openAndConfirm([](PrintOptions& dialog) { dialog.findChild<QRadioButton*>("PrintFile")->setChecked(true); });
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Printing completed. Files saved to " + DataPath + "/scores."});

    messages_.clear();
    openAndConfirm([](PrintOptions& dialog) {
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("PrintFile")->isChecked()) << "choices kept";
        dialog.findChild<QRadioButton*>("PrintOne")->setChecked(true);
        dialog.findChild<QComboBox*>("TeamID")->setCurrentIndex(1);
        dialog.findChild<QComboBox*>("PlayerID")->setCurrentIndex(7);
    });
    EXPECT_EQ(window_->findChildren<PrintOptions*>().size(), 1);
    EXPECT_EQ(QDir(DataPath + "/scores").entryList(QDir::Files), QStringList{"Blue 7-Guest--None.doc"});
}

TEST_F(PrintScoresEntryTest, AMemberGoneFromTheTableGetsAGuestSheet)
{
    ASSERT_TRUE(startWindow());
    Players[static_cast<std::size_t>(Player::slotOfCode(Player::MakePlayerCode(1, 40)))].MemberIndex = 999999;
    openAndConfirm([](PrintOptions& dialog) {
        dialog.findChild<QRadioButton*>("PrintFile")->setChecked(true);
        dialog.findChild<QRadioButton*>("PrintOne")->setChecked(true);
        dialog.findChild<QComboBox*>("PlayerID")->setCurrentIndex(40);
    });
    EXPECT_EQ(messages_.texts(), (std::vector<QString>{"Could not locate specified Member in database!",
                                                       "Printing completed. Files saved to " + DataPath + "/scores."}));
    EXPECT_EQ(QDir(DataPath + "/scores").entryList(QDir::Files), QStringList{"Red 40-Guest--None.doc"});
}

TEST_F(PrintScoresEntryTest, CancelPrintsNothing)
{
    ASSERT_TRUE(startWindow());
    whenModalShows<PrintOptions>([](PrintOptions& dialog) { dialog.findChild<QPushButton*>("Cancel")->click(); });
    window_->findChild<QAction*>("mnuPrintScores")->trigger();
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_FALSE(QFileInfo::exists(DataPath + "/scores"));
}

}  // namespace
