#include "core/IniReader.h"
#include "core/NumberText.h"
#include "core/Settings.h"
#include "shell/frmRx.h"
#include "field_tools/RemoteManage.h"
#include "platform/CommControl.h"
#include "scoring/PlayerTable.h"
#include "core/TransferGuard.h"
#include "tests/devices/GunFleet.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kPort = 7;

SimulatedGun gunOf(quint8 code, int recordSize, quint64 address)
{
    SimulatedGun gun;
    gun.code = code;
    gun.address = address;
    gun.record = gunScoreRecord(code, recordSize);
    return gun;
}

class RemoteManageWindow : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<frmRx>();
        ASSERT_TRUE(window_->Form_Load());
        messages_.clear();
        ASSERT_TRUE(fleet_.linkAsComPort(kPort));
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 7"));
    }

    // Opens Remote Management with the main window's button (or a menu entry), lets `act` work in
    // it, then closes it with its Close button.
    void inRemoteManage(const std::function<void(RemoteManage&)>& act, const char* menuEntry = nullptr)
    {
        bool shown = false;
        whenModalShows<RemoteManage>([&](RemoteManage& tool) {
            shown = true;
            act(tool);
            button(tool, "Close")->click();
        });
        if (menuEntry)
            window_->findChild<QAction*>(QLatin1String(menuEntry))->trigger();
        else
            window_->findChild<QPushButton*>(QStringLiteral("RemoteManageButton"))->click();
        EXPECT_TRUE(shown);
    }
    static QPushButton* button(RemoteManage& tool, const char* name)
    {
        return tool.findChild<QPushButton*>(QLatin1String(name));
    }
    static QString label(RemoteManage& tool, const char* name)
    {
        return tool.findChild<QLabel*>(QLatin1String(name))->text();
    }
    static QTreeWidget* gunList(RemoteManage& tool) { return tool.findChild<QTreeWidget*>(QStringLiteral("DataList")); }
    void useUnusablePort() const
    {
        writeWholeFile(testDataFolder() + "/not-a-terminal", "x");
        QFile::link(testDataFolder() + "/not-a-terminal", testDataFolder() + "/ports/COM12");
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 12"));
    }

    MessageRecorder messages_;
    GunFleetDevice fleet_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(RemoteManageWindow, SearchAndScoreDownloadFillTheMainWindowsLists)
{
    fleet_.fleet.guns = {gunOf(0x21, 150, 0x0013A20040000001), gunOf(0x41, 181, 0x0013A20040000002),
                         gunOf(0x50, 150, 0x0013A20040000003)};
    fleet_.fleet.guns[2].answersSearchFor = 0x48;
    fleet_.fleet.guns[2].answersClear = false;
    window_->comm().setSettings(QStringLiteral("9600,N,8,1"));

    inRemoteManage([&](RemoteManage& tool) {
        EXPECT_EQ(tool.windowTitle(), "Remote Management");
        EXPECT_EQ(label(tool, "StatusLabel"), "Idle");
        EXPECT_EQ(gunList(tool)->headerItem()->text(0), "Player");

        // The window stays whole on the small screen through both operations, its status line too.
        expectWholeOnScreen(tool);
        const QSize opened = tool.size();
        QStringList statusTexts;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const auto* status = tool.findChild<QLabel*>(QStringLiteral("StatusLabel"));
            if (statusTexts.contains(status->text()))
                return;
            statusTexts << status->text();
            EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()))
                << status->text().toStdString();
        });
        watch.start(1);

        int lineSpeed = 0;
        whenReady([&] { return !fleet_.fleet.requests().empty(); }, [&] { lineSpeed = fleet_.baudRate(); });
        button(tool, "SearchGunsButton")->click();
        EXPECT_EQ(lineSpeed, 57600);
        EXPECT_EQ(fleet_.fleet.requests().size(), 256U);
        EXPECT_EQ(label(tool, "StatusLabel"), "Idle");
        EXPECT_EQ(label(tool, "PlayerCountLabel"), " 3");
        EXPECT_EQ(column(gunList(tool), 0), (QStringList{"Red  1", "Blue  1", "Blue  16"}));
        EXPECT_EQ(column(gunList(tool), 4), (QStringList{"Scores Pending", "Scores Pending", "Scores Pending"}));
        EXPECT_FALSE(tool.comm().portOpen());

        button(tool, "GetScoresButton")->click();
        EXPECT_EQ(label(tool, "StatusLabel"), "Done");
        EXPECT_EQ(column(gunList(tool), 4), (QStringList{"Scores OK", "Scores OK", "Scores Failed"}));
        using Requests = std::vector<std::pair<int, int>>;
        EXPECT_EQ(fleet_.fleet.gunWithCode(0x21)->blockRequests, (Requests{{0, 90}, {90, 60}}));
        EXPECT_EQ(fleet_.fleet.gunWithCode(0x41)->blockRequests, (Requests{{0, 90}, {90, 90}, {180, 1}}));
        EXPECT_EQ(fleet_.fleet.gunWithCode(0x50)->clearRequests, 4);
        EXPECT_FALSE(tool.comm().portOpen());
        EXPECT_FALSE(TransferGuard::busy());
        expectWholeOnScreen(tool);
        EXPECT_EQ(tool.size(), opened);
        EXPECT_TRUE(statusTexts.contains("Searching...")) << statusTexts.join(", ").toStdString();
        EXPECT_TRUE(statusTexts.contains("Getting Scores...")) << statusTexts.join(", ").toStdString();
    });

    for (const quint8 code : {0x21, 0x41, 0x50})
        EXPECT_EQ(Players[static_cast<std::size_t>(code - 31)].ShotCount, 60 + code % 20) << int(code);
    EXPECT_EQ(Players[0x50 - 31].DallasID, "0000000000001050");
    QStringList listed = column(window_->scoreDisplay(), 1);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"Blue  1", "Blue  16", "Red  1"}));
    EXPECT_EQ(window_->comm().settings(), "19200,N,8,1");
    EXPECT_TRUE(window_->findChild<RemoteManage*>() == nullptr);  // unloaded
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(RemoteManageWindow, InfoReplyDeliveredTwiceSpoilsNoLaterGun)
{
    const std::vector<quint8> codes{0x21, 0x22, 0x41, 0x61};
    for (std::size_t index = 0; index < codes.size(); ++index)
        fleet_.fleet.guns.push_back(gunOf(codes[index], 150, 0x0013A20040000001 + index));
    fleet_.fleet.guns[0].scoreReplyDelivery = {{1, Delivery::Twice}};

    inRemoteManage([&](RemoteManage& tool) {
        button(tool, "SearchGunsButton")->click();
        EXPECT_EQ(label(tool, "PlayerCountLabel"), " 4");
        button(tool, "GetScoresButton")->click();
        EXPECT_EQ(label(tool, "StatusLabel"), "Done");
        EXPECT_EQ(column(gunList(tool), 4), QStringList(4, QStringLiteral("Scores OK")));
    });
    for (const quint8 code : codes) {
        EXPECT_EQ(fleet_.fleet.gunWithCode(code)->infoRequests, 1) << int(code);
        EXPECT_EQ(Players[static_cast<std::size_t>(code - 31)].ShotCount, 60 + code % 20) << int(code);
    }
}

TEST_F(RemoteManageWindow, CancelInThePortBoxLeavesTheWindowIdleWithoutSending)
{
    inRemoteManage(
        [&](RemoteManage& tool) {
            button(tool, "GetScoresButton")->click();  // before any search: nothing to ask
            EXPECT_EQ(label(tool, "StatusLabel"), "Done");
            useUnusablePort();
            messages_.queueAnswer(MsgBox::Answer::Cancel);
            button(tool, "GetScoresButton")->click();
            EXPECT_EQ(label(tool, "StatusLabel"), "Idle");
            messages_.queueAnswer(MsgBox::Answer::Cancel);
            button(tool, "SearchGunsButton")->click();
            EXPECT_EQ(label(tool, "StatusLabel"), "Idle");
        },
        "mnuRemoteManage");

    ASSERT_EQ(messages_.texts(), (std::vector<QString>{"Communications Port could not be opened",
                                                        "Communications Port could not be opened"}));
    EXPECT_EQ(messages_.shown()[0].title, "Comm Port Error");
    EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_TRUE(fleet_.receivedBytes().isEmpty());
    EXPECT_FALSE(window_->commDisabled());
}

TEST_F(RemoteManageWindow, PortChosenInThePortDialogIsUsedAtOnce)
{
    fleet_.fleet.guns = {gunOf(0x21, 150, 1)};
    useUnusablePort();
    messages_.queueAnswer(MsgBox::Answer::Ok);
    whenModalShows<Settings>([](Settings& dialog) {
        dialog.portBox()->setText(QStringLiteral("7"));
        dialog.SaveExit_Click();
    });

    inRemoteManage([&](RemoteManage& tool) {
        button(tool, "SearchGunsButton")->click();
        EXPECT_EQ(label(tool, "PlayerCountLabel"), " 1");
    });
    EXPECT_EQ(messages_.texts(), std::vector<QString>{"Communications Port could not be opened"});
    EXPECT_EQ(NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"), QString())), 7);
}

TEST_F(RemoteManageWindow, OneOperationAtATimeAndCloseEndsItWithThePortClosed)
{
    fleet_.fleet.guns = {gunOf(0x21, 150, 1)};
    inRemoteManage([&](RemoteManage& tool) {
        {
            const TransferGuard baseStationDownload;
            button(tool, "GetScoresButton")->click();
            EXPECT_EQ(label(tool, "StatusLabel"), "Idle");
            EXPECT_TRUE(fleet_.receivedBytes().isEmpty());
            EXPECT_FALSE(tool.comm().portOpen());
        }
        bool buttonsWereDisabled = false;
        whenReady([&] { return !fleet_.fleet.requests().empty(); }, [&] {
            buttonsWereDisabled =
                !button(tool, "SearchGunsButton")->isEnabled() && !button(tool, "GetScoresButton")->isEnabled();
            tool.SearchGunsButton_Click();  // ignored: a search is under way
            tool.GetScoresButton_Click();
            button(tool, "Close")->click();
        });
        tool.SearchGunsButton_Click();
        EXPECT_TRUE(buttonsWereDisabled);
        EXPECT_LT(fleet_.fleet.requests().size(), 40U);
        EXPECT_FALSE(tool.comm().portOpen());
        EXPECT_FALSE(tool.isVisible());
    });
}

}  // namespace
