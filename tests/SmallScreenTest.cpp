// Every window of the program on the test platform's screen of 800 x 600 pixels.
#include "core/Databases.h"
#include "core/StringTable.h"
#include "core/UploadProgress.h"
#include "platform/FileDialog.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreSheetsProgress.h"
#include "shell/frmRx.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SmallScreen : public testing::Test {
protected:
    void SetUp() override
    {
        StringTable::setLanguage(StringTable::Language::English);
        ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(800, 600));
        FileDialog::setChooser([](const FileDialog::Request&) { return QString(); });
        window_ = std::make_unique<frmRx>();
        ASSERT_TRUE(window_->Form_Load());
        window_->show();
    }

    void TearDown() override
    {
        window_.reset();
        FileDialog::setChooser(nullptr);
        WordApplication::setStarter(nullptr);
        ClearPlayerTable(Players);
    }

    // Opens a window the way `open` does and checks it; `within` may open windows from it.
    void check(const char* what, const std::function<void()>& open,
               const std::function<void(QDialog&)>& within = nullptr)
    {
        SCOPED_TRACE(what);
        bool shown = false;
        whenModalShows<QDialog>([&](QDialog& dialog) {
            shown = true;
            expectWholeOnScreen(dialog);
            if (within)
                within(dialog);
            dialog.close();
        });
        open();
        EXPECT_TRUE(shown);
    }

    void trigger(const char* name)
    {
        QAction* action = window_->findChild<QAction*>(QLatin1String(name));
        ASSERT_TRUE(action && action->isEnabled()) << name;
        action->trigger();
    }

    // Right-clicks the first row of the score list and picks `command` from its popup menu.
    void chooseFromPopup(const char* command)
    {
        QTreeWidget* list = window_->scoreDisplay();
        ASSERT_GT(list->topLevelItemCount(), 0);
        list->setCurrentItem(list->topLevelItem(0));
        QAction* action = window_->findChild<QAction*>(QLatin1String(command));
        whenPopupShows([action](QMenu& menu) {
            menu.hide();
            action->trigger();
        });
        emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(0)).center());
    }

    void clickIn(QDialog& dialog, const char* button)
    {
        auto* control = dialog.findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(control, nullptr) << button;
        control->click();
    }

    MessageRecorder messages_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(SmallScreen, EveryWindowOpensWholeOnIt)
{
    expectWholeOnScreen(*window_);

    for (const char* entry : {"mnuAbout", "mnuCommPort", "mnuSoldieringCalc", "mnuManageMembers", "mnuCheckButton",
                              "mnuBoxConfig", "mnuFirmwareUpdate", "mnuBootloader", "mnuSoundRecorder",
                              "mnuChargeiButton", "mnuRemoteManage", "mnuAdminData", "mnuPrintScores"})
        check(entry, [&] { trigger(entry); });
    check("mission editor and its new-mission prompt", [&] { trigger("mnuSetupMissions"); },
          [&](QDialog& editor) { check("new mission", [&] { clickIn(editor, "NewButton"); }); });

    ASSERT_TRUE(ScenariosRS.AddNew());
    ScenariosRS.setValue("MissionName", "Hill");
    ASSERT_TRUE(ScenariosRS.Update());
    window_->RefreshMissionList();
    window_->activeMission()->setCurrentIndex(window_->activeMission()->count() - 1);
    check("mission results", [&] { trigger("mnuMissionResults"); });

    Players[1].Active = true;
    Players[1].ShotCount = 10;
    window_->CalculateScores();
    for (const char* command : {"mnuAssignMember", "mnuShowDetailed", "mnuBonusPoints"})
        check(command, [&] { chooseFromPopup(command); });
}

TEST_F(SmallScreen, ProgressWindowsShowTheirWholeTitle)
{
    UploadProgress download;
    download.show();
    ScoreSheetsProgress sheets(3, true);
    sheets.show();
    for (const QWidget* progress : {static_cast<QWidget*>(&download), static_cast<QWidget*>(&sheets)}) {
        expectWholeOnScreen(*progress);
        // The title in a bold font, beside a title bar's icon and three buttons of some 30 pixels.
        QFont titleFont = progress->font();
        titleFont.setBold(true);
        EXPECT_GE(progress->width(), QFontMetrics(titleFont).horizontalAdvance(progress->windowTitle()) + 120)
            << progress->windowTitle().toStdString();
    }
}

}  // namespace
