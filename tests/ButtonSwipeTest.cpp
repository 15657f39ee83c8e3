// The membership-button reader, the button check and the member editor's Change ID, against a
// simulated DS2480B with the adapter's own chip and a membership button on its bus.
#include "core/Databases.h"
#include "missions_members/ButtonSwipe.h"
#include "missions_members/MemberButton.h"
#include "missions_members/Members.h"
#include "platform/Tmex.h"
#include "tests/devices/OneWireAdapter.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/FakeToolHost.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

constexpr int kPort = 11;

TMRomArray romArray(const OneWireRom& rom)
{
    TMRomArray array{};
    std::copy(rom.begin(), rom.end(), array.begin());
    return array;
}

TEST(DallasId, CrcByteFirstFamilyByteLastInUpperCaseHex)
{
    struct Case {
        TMRomArray rom;
        const char* code;
    };
    const Case cases[] = {
        {{0x01, 0xAB, 0x45, 0x23, 0x01, 0x00, 0x00, 0x5C}, "5C0000012345AB01"},
        {{0x05, 0xFF, 0x00, 0x0A, 0x10, 0x00, 0xC0, 0xFF}, "FFC000100A00FF05"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(DallasIdOf(test.rom), test.code);
}

class MembershipButton : public testing::Test {
protected:
    void SetUp() override
    {
        openDefaultDatabase(MembersDB, MembersRS, "members", "Members");
        ASSERT_TRUE(adapter_.linkAsComPort(kPort));
        ASSERT_TRUE(writeWholeFile(Tmex::settingsFilePath(), "[DefaultPort]\nPortNum=11\nPortType=5\n"));
        code_ = DallasIdOf(romArray(button_.rom()));
    }
    void TearDown() override
    {
        MembersRS = RecordSet();
        MembersDB.close();
    }

    int addMember(const char* first, const QString& dallasId = {})
    {
        EXPECT_TRUE(MembersRS.AddNew());
        MembersRS.setValue("FirstName", first);
        MembersRS.setValue("LastName", "Lee");
        if (!dallasId.isEmpty())
            MembersRS.setValue("DallasID", dallasId);
        EXPECT_TRUE(MembersRS.Update()) << MembersRS.lastError().toStdString();
        MembersRS.MoveLast();
        return MembersRS.value("ContactID").toInt();
    }
    static QVariant stored(int id)
    {
        RecordSet rows = MembersDB.openRecordSet("Members");
        return rows.FindFirst("ContactID= " + QString::number(id)) ? rows.value("DallasID") : QVariant("<no row>");
    }
    // The reader that shows next is cancelled once `ready` holds; without `ready` it is to close by
    // itself. One still open at the deadline fails the test and is cancelled, so that the test goes on.
    static void cancelNextReader(std::function<bool()> ready = [] { return false; })
    {
        whenModalShows<ButtonSwipe>([ready = std::move(ready)](ButtonSwipe& reader) {
            auto* look = new QTimer(&reader);
            QObject::connect(look, &QTimer::timeout, &reader,
                             [&reader, look, ready, deadline = QDeadlineTimer(kDeadlineMs)] {
                                 if (!reader.isVisible()) {
                                     look->stop();
                                     return;
                                 }
                                 const bool due = ready();
                                 if (!due && !deadline.hasExpired())
                                     return;
                                 look->stop();
                                 if (!due)
                                     ADD_FAILURE() << "the membership-button reader was still open at the deadline";
                                 reader.Cancel_Click();
                             });
            look->start(ButtonSwipe::kPollIntervalMs);
        });
    }
    // The reader has polled a bus without a button this often.
    std::function<bool()> polledEmpty(int times)
    {
        return [this, times] { return adapter_.resets() >= times; };
    }

    OneWireAdapter adapter_;
    MemoryButton& button_ = adapter_.addButton(0x0102030405);
    QString code_;
    MessageRecorder messages_;
};

TEST_F(MembershipButton, ReaderHandsBackThePresentedButtonsCode)
{
    ButtonSwipe reader;
    cancelNextReader();
    reader.exec();

    EXPECT_EQ(reader.ReadCode, code_);
    EXPECT_TRUE(code_.endsWith("06"));
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text, "Membership button read sucessfully, code = " + code_);
    EXPECT_EQ(messages_.shown()[0].title, "Membership Button Status");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Information);
    EXPECT_FALSE(reader.isVisible());
}

TEST_F(MembershipButton, AdaptersOwnChipIsPassedOverUntilAButtonComes)
{
    button_.setOnBus(false);
    whenReady(polledEmpty(3), [this] { button_.setOnBus(true); });
    ButtonSwipe reader;
    cancelNextReader();
    reader.exec();

    EXPECT_EQ(reader.ReadCode, code_);
    EXPECT_EQ(messages_.shown().size(), 1U);
}

TEST_F(MembershipButton, CancelReturnsNoCode)
{
    button_.setOnBus(false);
    ButtonSwipe reader;
    cancelNextReader(polledEmpty(3));
    reader.exec();

    EXPECT_EQ(reader.ReadCode, "0000000000000000");
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_GE(adapter_.resets(), 3);  // it did poll meanwhile
}

TEST_F(MembershipButton, NoAdapterEndsTheReaderWithOneMessage)
{
    ASSERT_TRUE(writeWholeFile(Tmex::settingsFilePath(), "[DefaultPort]\nPortNum=31\nPortType=5\n"));
    QFile::link(missingDevice(), testDataFolder() + "/ports/COM31");
    ButtonSwipe reader;
    cancelNextReader();
    reader.exec();

    EXPECT_EQ(reader.ReadCode, "0000000000000000");
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text, "Error loading Membership button driver");
    EXPECT_EQ(messages_.shown()[0].title, "Memberbership Error");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
}

TEST_F(MembershipButton, WithoutADefaultPortTheReaderUsesPortOne)
{
    QFile::remove(Tmex::settingsFilePath());
    ASSERT_TRUE(adapter_.linkAsComPort(1));
    ButtonSwipe reader;
    cancelNextReader();
    reader.exec();
    EXPECT_EQ(reader.ReadCode, code_);
}

TEST_F(MembershipButton, CheckOpensTheEditorOnTheMemberHoldingTheButton)
{
    addMember("Tom", "5C0000012345AB01");
    const int ann = addMember("Ann", code_);
    addMember("Sue");
    FakeToolHost host;
    cancelNextReader();
    QString shownMember;
    int shownIndex = 0;
    whenModalShows<Members>([&](Members& editor) {
        shownMember = editor.findChild<QLineEdit*>("FirstNameEntry")->text();
        shownIndex = editor.StartIndex;
        editor.hide();
    });
    showCheckButton(host);

    EXPECT_EQ(shownMember, "Ann");
    EXPECT_EQ(shownIndex, ann);
    EXPECT_NE(host.parent.findChild<Members*>(), nullptr);  // the editor stays loaded
    EXPECT_EQ(messages_.shown().size(), 1U);  // only the reader's own
}

TEST_F(MembershipButton, CheckOfAButtonNobodyHoldsSaysSo)
{
    addMember("Tom", "5C0000012345AB01");
    FakeToolHost host;
    cancelNextReader();
    showCheckButton(host);

    ASSERT_EQ(messages_.shown().size(), 2U);
    EXPECT_EQ(messages_.shown()[1].text, "Button is not assigned to a member");
    EXPECT_EQ(messages_.shown()[1].icon, MsgBox::Icon::Information);
    EXPECT_EQ(messages_.shown()[1].title, MsgBox::programTitle());
    EXPECT_EQ(host.parent.findChild<Members*>(), nullptr);
}

TEST_F(MembershipButton, ChangeIdStoresTheCodeReadInTheCurrentMember)
{
    const int tom = addMember("Tom", "5C0000012345AB01");
    const int ann = addMember("Ann");
    Members editor;
    editor.StartIndex = ann;
    editor.show();
    cancelNextReader();
    editor.findChild<QPushButton*>("ChangeID")->click();

    EXPECT_EQ(stored(ann).toString(), code_);
    EXPECT_EQ(stored(tom).toString(), "5C0000012345AB01");
    EXPECT_EQ(editor.findChild<QLabel*>("MemberIDDisplay")->text(), code_);
}

TEST_F(MembershipButton, ChangeIdCancelledLeavesTheCodeAsItWas)
{
    button_.setOnBus(false);
    const int ann = addMember("Ann", "5C0000012345AB01");
    Members editor;
    editor.StartIndex = ann;
    editor.show();
    cancelNextReader(polledEmpty(3));
    editor.findChild<QPushButton*>("ChangeID")->click();

    EXPECT_EQ(stored(ann).toString(), "5C0000012345AB01");
    EXPECT_TRUE(messages_.shown().empty());
}

}  // namespace
