#include "core/IniReader.h"
#include "core/NumberText.h"
#include "core/Settings.h"
#include "core/UploadProgress.h"
#include "shell/frmRx.h"
#include "platform/CommControl.h"
#include "scoring/PlayerTable.h"
#include "core/TransferGuard.h"
#include "tests/devices/BaseStation.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPort = 7;
constexpr int kRed1 = 2;
constexpr int kBlue1 = 34;
constexpr int kYellow1 = 66;

const QString kPortError = QStringLiteral(
    "Communications port could not be opened. Please select a valid port and press OK, or press Cancel to proceed "
    "with communications disabled.");

QByteArray recordFor(quint8 code, std::vector<std::pair<quint8, quint16>> hits = {})
{
    ScoreRecordFields fields;
    fields.playerCode = code;
    fields.counters[0] = 40;  // shots
    fields.primaryDamage = 25;
    fields.hits = std::move(hits);
    return makeScoreRecord(fields);
}

// What the progress window showed each time any of its parts was painted.
class ProgressPaints : public QObject {
public:
    ProgressPaints() { QCoreApplication::instance()->installEventFilter(this); }
    ~ProgressPaints() override { QCoreApplication::instance()->removeEventFilter(this); }

    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const auto* progress = widget ? qobject_cast<UploadProgress*>(widget->window()) : nullptr;
        if (event->type() == QEvent::Paint && progress) {
            const QString seen = QStringLiteral("%1 %2 %3/%4")
                                     .arg(progress->StatusText->text(), progress->UploadIndex->text())
                                     .arg(progress->Progress->value())
                                     .arg(progress->Progress->maximum());
            if (shown.isEmpty() || shown.back() != seen)
                shown << seen;
        }
        return false;
    }
};

class MainWindowDownload : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = std::make_unique<frmRx>();
        ASSERT_TRUE(window_->Form_Load());
        messages_.clear();
        ASSERT_TRUE(station_.linkAsComPort(kPort));
        WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 7"));
    }

    void clickGetScores() { window_->findChild<QPushButton*>(QStringLiteral("GetScores"))->click(); }
    // Downloads; the station reads the program's last bytes only once events run again, so the test
    // waits until it has read the request and `answers` answer bytes.
    void downloadAnswering(int answers)
    {
        clickGetScores();
        ASSERT_TRUE(station_.waitForReceived(2 + answers, kDeadlineMs));
    }
    UploadProgress* progressWindow() const { return window_->findChild<UploadProgress*>(); }

    MessageRecorder messages_;
    BaseStation station_;
    std::unique_ptr<frmRx> window_;
};

TEST_F(MainWindowDownload, GoodRecordsAreAcceptedAndDecodedBadOneRejectedAndTheListsRanked)
{
    station_.addRecord(recordFor(0x21));
    station_.addRecord(recordFor(0x41), BaseStation::Sending::WrongCheckByte);
    station_.addRecord(recordFor(0x61, {{0x21, 100}}));  // Red 1 dealt Yellow 1 100
    const ProgressPaints paints;
    downloadAnswering(3);

    EXPECT_EQ(station_.receivedBytes(), QByteArray::fromHex("0100AA00AA"));
    // Each answer comes 50 ms after the check byte (the clocks count whole milliseconds).
    const auto& sent = station_.sent();
    const auto& received = station_.received();
    ASSERT_EQ(received.size(), 5U);
    const qint64 firstCheckByteAt = sent[recordFor(0x21).size()].atMs;
    EXPECT_GE(received[2].atMs - firstCheckByteAt, 49);

    // Every state the operator must have seen, in this order, among all that were painted.
    const QStringList expected{"Requesting Data...  0/224", "Accepting Score Data... 1 1/3",
                               "Accepting Score Data... 2 2/3", "Checksum failed! 2 2/3",
                               "Accepting Score Data... 3 3/3"};
    qsizetype found = 0;
    for (const QString& state : paints.shown) {
        if (found < expected.size() && state == expected[found])
            ++found;
    }
    EXPECT_EQ(found, expected.size()) << paints.shown.join(" | ").toStdString();

    ASSERT_EQ(messages_.texts(), std::vector<QString>{"Checksum failed"});
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Critical);
    EXPECT_TRUE(Players[kRed1].Active);
    EXPECT_TRUE(Players[kYellow1].Active);
    EXPECT_FALSE(Players[kBlue1].Active);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_FALSE(window_->comm().portOpen());
    EXPECT_FALSE(window_->commDisabled());
    EXPECT_EQ(column(window_->scoreDisplay(), 1), (QStringList{"Red  1", "Yellow  1"}));
    EXPECT_EQ(column(window_->scoreDisplay(), 0), (QStringList{"1", "2"}));
    EXPECT_EQ(Players[kRed1].Rank, 1);
    EXPECT_EQ(Players[kYellow1].Rank, 2);
    EXPECT_EQ(column(window_->teamScores(), 1), (QStringList{"Red", "Blue", "Yellow"}));
    EXPECT_EQ(column(window_->teamScores(), 0), (QStringList{"1", "2", "3"}));
    EXPECT_FALSE(TransferGuard::busy());
}

TEST_F(MainWindowDownload, TimeOutKeepsTheRecordsAlreadyDecoded)
{
    station_.addRecord(recordFor(0x21));
    station_.addRecord(recordFor(0x41), BaseStation::Sending::StopInRecord, 10);

    downloadAnswering(1);

    ASSERT_EQ(messages_.texts(), std::vector<QString>{"Timed out waiting for Data. Please try again."});
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(station_.answers(), std::vector<quint8>{0xAA});
    EXPECT_EQ(column(window_->scoreDisplay(), 1), QStringList{"Red  1"});
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_FALSE(window_->comm().portOpen());
}

TEST_F(MainWindowDownload, LineThatGoesAwayIsReportedOnceKeepingTheRecordsAlreadyDecoded)
{
    station_.addRecord(recordFor(0x21));
    station_.addRecord(recordFor(0x41), BaseStation::Sending::StopInRecord, 5);
    QObject::connect(&station_, &BaseStation::downloadOver, &station_, [this] {
        QTimer::singleShot(0, &station_, [this] { window_->comm().setPortOpen(false); });
    });

    downloadAnswering(1);

    ASSERT_EQ(messages_.texts(), std::vector<QString>{"Error occured receiving data. Please try again."});
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_EQ(column(window_->scoreDisplay(), 1), QStringList{"Red  1"});
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(MainWindowDownload, StationWithoutRecordsIsReportedAndTheTableRescored)
{
    downloadAnswering(0);

    ASSERT_EQ(messages_.texts(), std::vector<QString>{"Vosk has no score data."});
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Information);
    EXPECT_EQ(station_.receivedBytes(), QByteArray::fromHex("0100"));
    EXPECT_EQ(window_->scoreDisplay()->topLevelItemCount(), 0);
    EXPECT_EQ(column(window_->teamScores(), 0), (QStringList{"1", "2", "3"}));
    EXPECT_FALSE(window_->comm().portOpen());
}

class UnusablePort : public MainWindowDownload, public testing::WithParamInterface<const char*> {};

TEST_P(UnusablePort, CancelInThePortBoxEndsWithoutExchangeAndRescores)
{
    QFile notATerminal(testDataFolder() + "/not-a-terminal");
    ASSERT_TRUE(notATerminal.open(QIODevice::WriteOnly));
    notATerminal.close();
    ASSERT_TRUE(QFile::link(notATerminal.fileName(), testDataFolder() + "/ports/COM12"));
    WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QString::fromLatin1(GetParam()));
    messages_.queueAnswer(MsgBox::Answer::Cancel);

    clickGetScores();

    ASSERT_EQ(messages_.texts(), std::vector<QString>{kPortError});
    EXPECT_EQ(messages_.shown()[0].title, "Comm Port Error");
    EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Exclamation);
    EXPECT_TRUE(window_->commDisabled());
    EXPECT_TRUE(station_.receivedBytes().isEmpty());
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(window_->teamScores()->topLevelItemCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(SettingsValues, UnusablePort, testing::Values(" 0", " 40000", "abc", " 12"));

TEST_F(MainWindowDownload, PortChosenInThePortDialogIsUsedAtOnce)
{
    WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral(" 40000"));
    station_.addRecord(recordFor(0x21));
    messages_.queueAnswer(MsgBox::Answer::Ok);
    whenModalShows<Settings>([](Settings& dialog) {
        dialog.portBox()->setText(QStringLiteral("7"));
        dialog.SaveExit_Click();
    });

    downloadAnswering(1);

    EXPECT_EQ(messages_.texts(), std::vector<QString>{kPortError});
    EXPECT_FALSE(window_->commDisabled());
    EXPECT_EQ(station_.answers(), std::vector<quint8>{0xAA});
    EXPECT_TRUE(Players[kRed1].Active);
    EXPECT_EQ(NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"), QString())), 7);
}

TEST_F(MainWindowDownload, ClosingTheWindowDuringADownloadStopsItAndASecondDownloadCannotStart)
{
    station_.addRecord(recordFor(0x21), BaseStation::Sending::StopInRecord, 5);
    QObject::connect(&station_, &BaseStation::downloadOver, [&] {
        QTimer::singleShot(0, &station_, [&] {
            clickGetScores();  // ignored: a download is under way
            window_->close();
        });
    });

    downloadAnswering(0);

    EXPECT_EQ(station_.requestsServed(), 1);
    EXPECT_EQ(station_.receivedBytes(), QByteArray::fromHex("0100"));
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_FALSE(window_->comm().portOpen());
    EXPECT_EQ(window_->teamScores()->topLevelItemCount(), 0);
    EXPECT_FALSE(TransferGuard::busy());
    for (std::uint8_t byte : ScoreBuffer)
        ASSERT_EQ(byte, 0);
}

TEST_F(MainWindowDownload, MenuEntryRunsTheSameDownload)
{
    station_.addRecord(recordFor(0x21));
    window_->findChild<QAction*>(QStringLiteral("mnuGetVoskData"))->trigger();
    ASSERT_TRUE(station_.waitForReceived(3, kDeadlineMs));
    EXPECT_EQ(station_.answers(), std::vector<quint8>{0xAA});
    EXPECT_TRUE(Players[kRed1].Active);
}

}  // namespace
