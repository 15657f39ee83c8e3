// Utility-box configuration: the message, the range checks, and the window against a simulated
// utility box that accepts, rejects or stays silent.
#include "core/Globals.h"
#include "core/IniReader.h"
#include "field_tools/BoxConfig.h"
#include "field_tools/BoxConfigLauncher.h"
#include "field_tools/BoxMessage.h"
#include "platform/CommControl.h"
#include "shell/frmRx.h"
#include "tests/devices/UtilityBox.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/FakeToolHost.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr int kPort = 12;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(BoxMessage, BytesOfTheTwoExampleBoxes)
{
    BoxMessage::Values ammo;
    ammo.boxType = 1;
    ammo.team = 2;
    ammo.pointsPerActivation = 10;
    ammo.rechargePoints = 5;
    ammo.activationAmount = 10;
    ammo.autoModeTime = 0;
    ammo.destroyable = true;
    EXPECT_EQ(BoxMessage::build(ammo), bytes({0x42, 0x43, 0x21, 0x0A, 0x05, 0x0A, 0x00, 0x01, 0x00, 0x00}));

    BoxMessage::Values domination;
    domination.boxType = 8;
    domination.team = 0;
    domination.pointsPerActivation = 100;
    domination.rechargePoints = 100;
    domination.activationAmount = 100;
    domination.autoModeTime = 255;
    domination.destroyable = false;
    EXPECT_EQ(BoxMessage::build(domination), bytes({0x42, 0x43, 0x08, 0x64, 0x64, 0x64, 0xFF, 0x00, 0x00, 0x00}));
}

TEST(BoxMessage, NumberBoxValuesAreRangeCheckedAndRoundedHalfToEven)
{
    struct Case {
        const char* text;
        int maximum;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"12.5", 100, 12}, {"13.5", 100, 14}, {" 7 ", 100, 7},        {"0", 100, 0},
        {"100", 100, 100}, {"-1", 100, {}},   {"101", 100, {}},       {"100.4", 100, {}},
        {"abc", 100, {}},  {"", 100, {}},     {"255", 255, 255},      {"256", 255, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(BoxMessage::numberValue(test.text, test.maximum), test.value);
    }
}

class BoxConfigWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(box_.linkAsComPort(kPort));
        // The settings file of this test's own data folder, not one that tests running beside it share.
        DataPath = testDataFolder();
        WriteIni("comm", "commport", " 12");
        window_ = std::make_unique<BoxConfig>();
        window_->show();
    }

    QLineEdit* number(const char* name) { return window_->findChild<QLineEdit*>(name); }
    QComboBox* list(const char* name) { return window_->findChild<QComboBox*>(name); }
    QPushButton* sendButton() { return window_->findChild<QPushButton*>("ProgramButton"); }
    // Waits until the window has shown a message about the box's answer.
    void waitForMessages(std::size_t count)
    {
        ASSERT_TRUE(waitUntil([&] { return messages_.shown().size() >= count; }));
    }

    UtilityBox box_;
    MessageRecorder messages_;
    std::unique_ptr<BoxConfig> window_;
};

TEST_F(BoxConfigWindow, SendsTheChosenValuesAndJudgesTheAnswer)
{
    struct Case {
        UtilityBox::Answer answer;
        const char* text;
        const char* title;
        MsgBox::Icon icon;
    };
    const Case cases[] = {
        {UtilityBox::Answer::Accept, "Programming Successful", "Korvane Box Config", MsgBox::Icon::Information},
        {UtilityBox::Answer::Reject, "Programming rejected by Box, please check values and try again",
         "Korvane Box Config", MsgBox::Icon::Exclamation},
        {UtilityBox::Answer::Silent, "No response from Box, please check serial connection and try again.",
         "Communications Error", MsgBox::Icon::Exclamation},
    };
    list("BoxType")->setCurrentIndex(1);
    list("TeamList")->setCurrentIndex(2);
    number("PointsPerAct")->setText("10");
    number("RechargePoints")->setText("5");
    number("ActivationAmount")->setText("10");
    number("AutoModeTime")->setText("0");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        messages_.clear();
        box_.setAnswer(test.answer);
        const std::size_t before = box_.messages().size();
        sendButton()->click();
        waitForMessages(1);

        ASSERT_EQ(box_.messages().size(), before + 1);
        EXPECT_EQ(box_.messages().back(), bytes({0x42, 0x43, 0x21, 0x0A, 0x05, 0x0A, 0x00, 0x01, 0x00, 0x00}));
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_EQ(messages_.shown()[0].text, test.text);
        EXPECT_EQ(messages_.shown()[0].title, test.title);
        EXPECT_EQ(messages_.shown()[0].icon, test.icon);
        EXPECT_FALSE(window_->comm().portOpen());
        EXPECT_TRUE(sendButton()->isEnabled());
    }
    wait(300);
    EXPECT_EQ(messages_.shown().size(), 1U);  // the time-out is reported once
}

TEST_F(BoxConfigWindow, SecondPressWhileTheAnswerIsAwaitedSendsNothing)
{
    box_.setAnswer(UtilityBox::Answer::Silent);
    sendButton()->click();
    EXPECT_TRUE(window_->comm().portOpen());
    EXPECT_FALSE(sendButton()->isEnabled());
    window_->ProgramButton_Click();
    waitForMessages(1);

    EXPECT_EQ(box_.messages().size(), 1U);
    EXPECT_EQ(box_.receivedBytes().size(), 10);
    EXPECT_EQ(messages_.shown().size(), 1U);
}

TEST_F(BoxConfigWindow, OutOfRangeValuesAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* box;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"PointsPerAct", "-1", "Invalid value, must be between 0 and 100"},
        {"PointsPerAct", "101", "Invalid value, must be between 0 and 100"},
        {"RechargePoints", "abc", "Invalid value, must be between 0 and 100"},
        {"ActivationAmount", "", "Invalid value, must be between 0 and 100"},
        {"AutoModeTime", "256", "Invalid value, must be between 0 and 255"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.box) + " " + test.text);
        messages_.clear();
        const QString kept = number(test.box)->text();
        number(test.box)->setText(test.text);
        sendButton()->click();
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_EQ(messages_.shown()[0].text, test.message);
        EXPECT_EQ(messages_.shown()[0].title, "Entry Error");
        number(test.box)->setText(kept);
    }
    wait(50);
    EXPECT_TRUE(box_.receivedBytes().isEmpty());
    EXPECT_FALSE(window_->comm().portOpen());
}

TEST_F(BoxConfigWindow, TypedTeamOrAPortThatCannotBeOpenedIsACommsError)
{
    list("TeamList")->setEditText("Purple");
    sendButton()->click();
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text, "Comm port error.");
    EXPECT_EQ(messages_.shown()[0].title, "Comms error");

    list("TeamList")->setCurrentIndex(0);
    WriteIni("comm", "commport", " 31");
    QFile::link(missingDevice(), testDataFolder() + "/ports/COM31");
    sendButton()->click();
    ASSERT_EQ(messages_.shown().size(), 2U);
    EXPECT_EQ(messages_.shown()[1].text, "Comm port error.");
    wait(50);
    EXPECT_TRUE(box_.receivedBytes().isEmpty());
}

TEST_F(BoxConfigWindow, HidingClosesThePortAndEndsTheWait)
{
    box_.setAnswer(UtilityBox::Answer::Silent);
    sendButton()->click();
    ASSERT_TRUE(window_->comm().portOpen());
    window_->findChild<QPushButton*>("Close")->click();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->comm().portOpen());
    wait(BoxConfig::kReplyTimeoutMs + 300);
    EXPECT_TRUE(messages_.shown().empty());
}

// An answer just inside the two seconds counts, one just outside is no answer. Each send starts
// where a coarse timer would end a 2000 ms wait up to 100 ms early: Qt moves a coarse timer's end
// to a 500 ms step of the monotonic clock when one lies within 5 % of it.
TEST_F(BoxConfigWindow, TheAnswerIsAwaitedTwoFullSeconds)
{
    struct Case {
        int answerAfterMs;
        const char* text;
    };
    const Case cases[] = {
        {1950, "Programming Successful"},
        {2050, "No response from Box, please check serial connection and try again."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.answerAfterMs);
        messages_.clear();
        box_.setAnswerDelay(test.answerAfterMs);
        const std::size_t before = box_.messages().size();
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        QThread::msleep(static_cast<unsigned long>((500 + 140 - now % 500) % 500));
        sendButton()->click();
        waitForMessages(1);

        ASSERT_EQ(box_.messages().size(), before + 1);
        ASSERT_EQ(messages_.shown().size(), 1U);
        EXPECT_EQ(messages_.shown()[0].text.toStdString(), test.text);
        EXPECT_FALSE(window_->comm().portOpen());
        wait(200);  // a late answer after the time-out is not judged again
        EXPECT_EQ(messages_.shown().size(), 1U);
    }
}

TEST(BoxConfigLauncher, ClosesTheMainPortFirstAndKeepsTheWindowWithItsValues)
{
    MessageRecorder messages;
    FakeToolHost host;
    int portClosingsSeen = -1;
    whenModalShows<BoxConfig>([&](BoxConfig& window) {
        portClosingsSeen = host.mainPortClosings;
        window.findChild<QLineEdit*>("PointsPerAct")->setText("42");
        window.Close_Click();
    });
    showBoxConfig(host);
    EXPECT_EQ(portClosingsSeen, 1);

    QString shownAgain;
    whenModalShows<BoxConfig>([&](BoxConfig& window) {
        shownAgain = window.findChild<QLineEdit*>("PointsPerAct")->text();
        window.Close_Click();
    });
    showBoxConfig(host);
    EXPECT_EQ(shownAgain, "42");
    EXPECT_EQ(host.parent.findChildren<BoxConfig*>().size(), 1);
}

}  // namespace

namespace {

TEST(FieldToolMenus, BoxConfigChargeiButtonAndCheckButtonAreConnected)
{
    frmRx window;
    for (const char* name : {"mnuBoxConfig", "mnuChargeiButton", "mnuCheckButton"}) {
        SCOPED_TRACE(name);
        const auto* entry = window.findChild<QAction*>(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->isEnabled());
    }
}

}  // namespace
