// iButton charging end to end: the charging station and its window against a simulated DS2480B
// with the adapter's own chip and memory buttons on its bus.
#include "core/Checksum.h"
#include "field_tools/ChargeiButton.h"
#include "field_tools/ChargingStation.h"
#include "platform/Tmex.h"
#include "tests/devices/OneWireAdapter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int kPort = 9;
constexpr int kPageAddress = 0x20;

// A charge page: the given bytes, zeros after them, and a correct CRC unless `damaged`.
QByteArray chargePage(std::initializer_list<int> leading, bool damaged = false)
{
    QByteArray page(32, '\0');
    int index = 0;
    for (const int value : leading)
        page[index++] = static_cast<char>(value);
    const auto* data = reinterpret_cast<const std::uint8_t*>(page.constData());
    const std::uint8_t crc = Crc8(std::span<const std::uint8_t>(data, 32), 31, 0);
    page[31] = static_cast<char>(damaged ? crc ^ 0x5A : crc);
    return page;
}

bool crcGood(const QByteArray& page)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(page.constData());
    return Crc8(std::span<const std::uint8_t>(data, 32), 32, 0) == 0;
}

void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

class Charging : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(adapter_.linkAsComPort(kPort));
        ASSERT_TRUE(writeWholeFile(Tmex::settingsFilePath(), "[DefaultPort]\nPortNum=9\nPortType=5\n"));
    }
    // One search pass with one button on the reader takes three polls: chip, button, end.
    void polls(int count)
    {
        for (int i = 0; i < count; ++i)
            station_.poll();
    }

    OneWireAdapter adapter_;
    ChargingStation station_;
    MessageRecorder messages_;
};

TEST_F(Charging, MagazineIsChargedWithANewCrc)
{
    MemoryButton& button = adapter_.addButton(0x1001);
    const QByteArray before = chargePage({0, 0, 9, 8, 7});
    button.setMemory(kPageAddress, before);
    polls(3);

    const QByteArray after = button.memory(kPageAddress, 32);
    EXPECT_EQ(after.at(1), 1);
    EXPECT_EQ(after.mid(2, 29), before.mid(2, 29));
    EXPECT_TRUE(crcGood(after));
    EXPECT_NE(after.at(31), before.at(31));
    EXPECT_EQ(station_.StatusLabel, "Charged Mag OK");
    EXPECT_TRUE(messages_.shown().empty());
    EXPECT_EQ(button.memory(0, 32), QByteArray(32, '\0'));  // the first page is not touched
}

TEST_F(Charging, PagesByTypeAndTheRecoveryQuestion)
{
    struct Case {
        const char* name;
        QByteArray page;
        std::optional<MsgBox::Answer> answer;  // the recovery question is asked
        QByteArray expectedLeading;           // bytes 0-2 afterwards; empty: page left alone
        const char* status;
    };
    const Case cases[] = {
        {"bandage", chargePage({1, 0, 4}), std::nullopt, QByteArray("\x01\x05\x04", 3), "Charged Bandage OK"},
        {"all zero page", QByteArray(32, '\0'), std::nullopt, QByteArray("\x00\x01\x00", 3), "Charged Mag OK"},
        {"damaged, Yes", chargePage({1, 3, 4, 6}, true), MsgBox::Answer::Yes, QByteArray("\x00\x01\x00", 3),
         "Charged Mag OK"},
        {"damaged, No", chargePage({0, 3, 4, 6}, true), MsgBox::Answer::No, QByteArray("\x01\x05\x04", 3),
         "Charged Bandage OK"},
        {"type 7", chargePage({7, 3, 4}), std::nullopt, QByteArray(), ""},
    };
    quint64 serial = 0x2000;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MemoryButton& button = adapter_.addButton(++serial);
        button.setMemory(kPageAddress, test.page);
        messages_.clear();
        if (test.answer)
            messages_.queueAnswer(*test.answer);
        polls(3);  // the buttons placed before are still on the reader and charged already

        const QByteArray after = button.memory(kPageAddress, 32);
        if (test.expectedLeading.isEmpty()) {
            EXPECT_EQ(after, test.page);
            EXPECT_EQ(button.scratchpadWrites(), 0);
        } else {
            EXPECT_EQ(after.left(3), test.expectedLeading);
            EXPECT_EQ(after.mid(3, 28), test.page.mid(3, 28));
            EXPECT_TRUE(crcGood(after));
        }
        EXPECT_EQ(station_.StatusLabel, test.status);
        if (test.answer) {
            ASSERT_EQ(messages_.shown().size(), 1U);
            EXPECT_EQ(messages_.shown()[0].text, "Was this an Ammo Mag iButton?");
            EXPECT_EQ(messages_.shown()[0].title, "iButton Invalid - Recovering");
            EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::YesNo);
        } else {
            EXPECT_TRUE(messages_.shown().empty());
        }
        button.setOnBus(false);
        polls(4);
    }
}

TEST_F(Charging, ChargedButtonIsChargedAgainOnlyAfterTheReaderWasSeenEmpty)
{
    MemoryButton& button = adapter_.addButton(0x3003);
    button.setMemory(kPageAddress, chargePage({0}));
    polls(3);
    EXPECT_EQ(button.copies(), 1);
    polls(9);  // left on the reader
    EXPECT_EQ(button.copies(), 1);
    EXPECT_EQ(station_.StatusLabel, "Charged Mag OK");

    button.setOnBus(false);
    polls(3);
    EXPECT_EQ(station_.LastRom, ChargingStation::RomCode{});
    EXPECT_EQ(station_.StatusLabel, "");

    button.setOnBus(true);
    polls(3);
    EXPECT_EQ(button.copies(), 2);
}

TEST_F(Charging, AdaptersOwnChipIsNeverCharged)
{
    polls(6);
    EXPECT_EQ(station_.LastRom, ChargingStation::RomCode{});
    EXPECT_EQ(station_.StatusLabel, "");
    // Only searches went over the bus: no Match ROM, no memory command.
    EXPECT_FALSE(adapter_.busBytes().contains('\x55'));
}

TEST_F(Charging, ButtonTakenOffDuringTheReadIsNotCharged)
{
    MemoryButton& button = adapter_.addButton(0x4004);
    const QByteArray page = chargePage({0, 0, 1, 2, 3});
    button.setMemory(kPageAddress, page);
    button.takeOffAfterReadBytes(10);
    polls(3);

    EXPECT_EQ(button.memory(kPageAddress, 32), page);
    EXPECT_EQ(button.scratchpadWrites(), 0);
    EXPECT_EQ(station_.StatusLabel, "iButton could not be read - not charged");
    EXPECT_TRUE(messages_.shown().empty());  // no recovery question over a half-read page
}

TEST_F(Charging, ButtonTakenOffDuringTheWriteIsNotReportedCharged)
{
    // Taken off before the scratchpad is read back, or before the copy: nothing is copied.
    quint64 serial = 0x5000;
    for (const quint8 command : {0xAA, 0x55}) {
        SCOPED_TRACE(command);
        MemoryButton& button = adapter_.addButton(++serial);
        button.setMemory(kPageAddress, chargePage({0}));
        button.takeOffAtCommand(command);
        for (int poll = 0; poll < 4 && station_.StatusLabel.isEmpty(); ++poll)
            station_.poll();
        EXPECT_EQ(button.copies(), 0);
        EXPECT_EQ(station_.StatusLabel, "iButton could not be written - not charged");
        EXPECT_EQ(station_.LastRom, ChargingStation::RomCode{});
        // A pass that sees the reader empty clears the line.
        for (int poll = 0; poll < 6 && !station_.StatusLabel.isEmpty(); ++poll)
            station_.poll();
        ASSERT_EQ(station_.StatusLabel, "");
    }
}

class ChargingWindow : public Charging {};

TEST_F(ChargingWindow, NoAdapterGivesTheMessageOncePerActivation)
{
    ASSERT_TRUE(writeWholeFile(Tmex::settingsFilePath(), "[DefaultPort]\nPortNum=31\nPortType=5\n"));
    QFile::link(missingDevice(), testDataFolder() + "/ports/COM31");
    ChargeiButton window;
    for (int activation = 1; activation <= 2; ++activation) {
        window.show();
        ASSERT_TRUE(waitUntil([&] { return messages_.shown().size() >= static_cast<std::size_t>(activation); }));
        wait(5 * ChargeiButton::kPollIntervalMs);  // the ticks after it say nothing more
        window.hide();
        ASSERT_EQ(messages_.shown().size(), static_cast<std::size_t>(activation));
        EXPECT_EQ(messages_.shown().back().text, "Error loading button driver");
        EXPECT_EQ(messages_.shown().back().title, "Button Error");
        EXPECT_EQ(messages_.shown().back().icon, MsgBox::Icon::Exclamation);
    }
}

TEST_F(ChargingWindow, PollsDoNotOverlapWhileTheOperatorIsAsked)
{
    MemoryButton& button = adapter_.addButton(0x6006);
    button.setMemory(kPageAddress, chargePage({0, 0, 5}, true));
    int questions = 0;
    // The operator takes a while to answer: several ticks fall due meanwhile.
    MsgBox::setResponder([&questions](const MsgBox::Request&) {
        ++questions;
        wait(4 * ChargeiButton::kPollIntervalMs);
        return MsgBox::Answer::Yes;
    });
    ChargeiButton window;
    window.show();
    QLabel* status = window.findChild<QLabel*>("StatusLabel");
    ASSERT_TRUE(waitUntil([&] { return status->text() == "Charged Mag OK"; }));
    wait(12 * ChargeiButton::kPollIntervalMs);  // later ticks ask nothing more
    window.hide();

    EXPECT_EQ(questions, 1);
    EXPECT_EQ(button.copies(), 1);
    EXPECT_EQ(window.findChild<QLabel*>("StatusLabel")->text(), "Charged Mag OK");
}

}  // namespace
