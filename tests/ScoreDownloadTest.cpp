#include "platform/CommControl.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreDownload.h"
#include "core/TransferGuard.h"
#include "tests/devices/BaseStation.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kPort = 6;
// Short enough to keep the tests quick, long enough for a loaded machine to pass a byte on.
constexpr int kReceiveTimeoutMs = 1000;


QByteArray recordFor(quint8 code, int extraBodyBytes = 0)
{
    ScoreRecordFields fields;
    fields.playerCode = code;
    fields.counters[0] = 40;
    fields.primaryDamage = 25;
    fields.hits = {{0x41, 50}};
    fields.extraBodyBytes = extraBodyBytes;
    return makeScoreRecord(fields);
}

// Shows the download's progress as a list of events and decodes into its own player table.
class RecordingView : public FakeTransferView<ScoreDownloadView> {
public:
    explicit RecordingView(ScoreBufferBytes& buffer) : buffer_(buffer) {}

    void recordCountReceived(int count) override { events.push_back("count " + QString::number(count)); }
    void receivingRecord(int number) override { events.push_back("record " + QString::number(number)); }
    void recordRejected() override { events.push_back("rejected"); }
    void sendFailed() override { events.push_back("send failed"); }
    void decodeRecord() override
    {
        events.push_back("decode");
        DecodeScoreRecord(buffer_, *players);
        buffer_.fill(0);
    }
    void pause(int milliseconds) override { events.push_back("pause " + QString::number(milliseconds)); }

    std::vector<int> activeSlots() const
    {
        std::vector<int> active;
        for (int slot = 1; slot <= kPlayerSlots; ++slot) {
            if ((*players)[static_cast<std::size_t>(slot)].Active)
                active.push_back(slot);
        }
        return active;
    }

    std::vector<QString> events;
    std::unique_ptr<PlayerTable> players = std::make_unique<PlayerTable>();

private:
    ScoreBufferBytes& buffer_;
};

// Passes everything on to the serial link and notes each byte sent among the view's events.
class TracingLink : public ByteStream {
public:
    TracingLink(ByteStream& link, std::vector<QString>& events) : link_(link), events_(events) {}
    bool writeByte(quint8 byte) override
    {
        events_.push_back("send " + QString::number(byte, 16).rightJustified(2, u'0').toUpper());
        return link_.writeByte(byte);
    }
    int bytesAvailable() override { return link_.bytesAvailable(); }
    std::optional<quint8> readByte() override { return link_.readByte(); }
    void discardInput() override { link_.discardInput(); }
    WaitEnd waitForInput(int timeoutMs) override { return link_.waitForInput(timeoutMs); }
    void cancelWait() override { link_.cancelWait(); }

private:
    ByteStream& link_;
    std::vector<QString>& events_;
};

class ScoreDownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station_.linkAsComPort(kPort));
        ClearPlayerTable(*view_.players);
        link_.setSettings(QStringLiteral("19200,N,8,1"));
        link_.setCommPort(kPort);
        ASSERT_FALSE(link_.setPortOpen(true));
    }

    ScoreDownload::Outcome download()
    {
        TracingLink tracing(link_, view_.events);
        return ScoreDownload(tracing, buffer_, view_, kReceiveTimeoutMs).run();
    }

    MessageRecorder messages_;
    BaseStation station_;
    CommControl link_;
    ScoreBufferBytes buffer_{};
    RecordingView view_{buffer_};
};

struct StationCase {
    const char* name;
    std::function<void(BaseStation&)> prepare;
    ScoreDownload::Outcome outcome;
    std::vector<quint8> answers;
    int rejected;
    std::vector<int> decodedSlots;
};

class StationScenario : public ScoreDownloadTest, public testing::WithParamInterface<StationCase> {};

TEST_P(StationScenario, EndsAsTheExchangeAllowsKeepingWhatWasAccepted)
{
    const StationCase& scenario = GetParam();
    scenario.prepare(station_);

    EXPECT_EQ(download(), scenario.outcome);
    ASSERT_TRUE(station_.waitForReceived(2 + scenario.answers.size(), kDeadlineMs));
    EXPECT_EQ(station_.requestsServed(), 1);
    EXPECT_EQ(station_.answers(), scenario.answers);
    EXPECT_EQ(std::count(view_.events.begin(), view_.events.end(), "rejected"), scenario.rejected);
    EXPECT_TRUE(messages_.texts().empty()) << "the window tells the operator, not the exchange";
    EXPECT_EQ(view_.activeSlots(), scenario.decodedSlots);
    for (std::uint8_t byte : buffer_)
        ASSERT_EQ(byte, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, StationScenario,
    testing::Values(
        StationCase{"BadCheckByteBetweenGoodRecords",
                    [](BaseStation& station) {
                        station.addRecord(recordFor(0x21));
                        station.addRecord(recordFor(0x22), BaseStation::Sending::WrongCheckByte);
                        station.addRecord(recordFor(0x61));
                    },
                    ScoreDownload::Outcome::AllRecords,
                    {0xAA, 0x00, 0xAA},
                    1,
                    {2, 66}},
        StationCase{"NoRecords", [](BaseStation&) {}, ScoreDownload::Outcome::NoData, {}, 0, {}},
        StationCase{"StopsInTheMiddleOfARecord",
                    [](BaseStation& station) {
                        station.addRecord(recordFor(0x21));
                        station.addRecord(recordFor(0x41), BaseStation::Sending::StopInRecord, 10);
                    },
                    ScoreDownload::Outcome::TimedOut,
                    {0xAA},
                    0,
                    {2}},
        StationCase{"RecordWithoutItsCheckByte",
                    [](BaseStation& station) {
                        station.addRecord(recordFor(0x21), BaseStation::Sending::WithoutCheckByte);
                    },
                    ScoreDownload::Outcome::TimedOut,
                    {},
                    0,
                    {}},
        StationCase{"RecordLongerThanTheBuffer",
                    [](BaseStation& station) {
                        station.addRecord(recordFor(0x21, 1100));
                        station.addRecord(recordFor(0x41));
                    },
                    ScoreDownload::Outcome::AllRecords,
                    {0x00, 0xAA},
                    1,
                    {34}},
        StationCase{"RecordNamingNoSlot",
                    [](BaseStation& station) { station.addRecord(recordFor(0x1F)); },
                    ScoreDownload::Outcome::AllRecords,
                    {0xAA},
                    0,
                    {}},
        StationCase{"BytesEachJustInsideTheTimeOut",
                    [](BaseStation& station) {
                        // Four bytes of record: the whole exchange lasts far longer than one time-out.
                        station.addRecord(QByteArray::fromHex("0400" "2900"));
                        station.setByteDelay(kReceiveTimeoutMs / 4);
                    },
                    ScoreDownload::Outcome::AllRecords,
                    {0xAA},
                    0,
                    {}}),
    [](const testing::TestParamInfo<StationCase>& info) { return std::string(info.param.name); });

TEST_F(ScoreDownloadTest, GoodRecordIsDecodedBeforeItsAnswerAndBadOneRejectedWithALongPause)
{
    station_.addRecord(recordFor(0x21));
    station_.addRecord(recordFor(0x41), BaseStation::Sending::WrongCheckByte);

    EXPECT_EQ(download(), ScoreDownload::Outcome::AllRecords);
    EXPECT_EQ(view_.events,
              (std::vector<QString>{"send 01", "pause 20", "send 00", "count 2", "record 1", "decode", "pause 50",
                                    "send AA", "record 2", "pause 50", "send 00", "rejected", "pause 2000"}));
    ASSERT_TRUE(station_.waitForReceived(4, kDeadlineMs));
    EXPECT_EQ(station_.receivedBytes(), QByteArray::fromHex("0100AA00"));
}

TEST_F(ScoreDownloadTest, StationWithoutRecordsEndsAfterTheCount)
{
    EXPECT_EQ(download(), ScoreDownload::Outcome::NoData);
    EXPECT_EQ(view_.events, (std::vector<QString>{"send 01", "pause 20", "send 00"}));
}

TEST_F(ScoreDownloadTest, LineThatGoesAwayEndsTheDownloadWithOneReceiveError)
{
    station_.addRecord(recordFor(0x21));
    station_.addRecord(recordFor(0x41), BaseStation::Sending::StopInRecord, 5);
    QObject::connect(&station_, &BaseStation::downloadOver, &link_, [this] {
        QTimer::singleShot(0, &link_, [this] { link_.setPortOpen(false); });
    });

    EXPECT_EQ(download(), ScoreDownload::Outcome::LinkLost);
    EXPECT_EQ(view_.activeSlots(), std::vector<int>{2});
}

TEST_F(ScoreDownloadTest, ClosingWindowStopsTheWaitWithoutAWord)
{
    station_.addRecord(recordFor(0x21), BaseStation::Sending::StopInRecord, 3);
    QObject::connect(&station_, &BaseStation::downloadOver, &link_, [this] {
        QTimer::singleShot(0, &link_, [this] {
            view_.stopped = true;
            link_.cancelWait();
        });
    });

    EXPECT_EQ(download(), ScoreDownload::Outcome::Stopped);
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_TRUE(link_.portOpen());
}

TEST(ScoreDownloadWrites, AnswerThatCannotBeSentIsReportedAndTheExchangeGoesOn)
{
    ScoreBufferBytes buffer{};
    RecordingView view(buffer);
    ClearPlayerTable(*view.players);
    MemoryByteStream link;
    const QByteArray good = recordFor(0x21);
    const QByteArray bad = recordFor(0x41);
    link.replyAfterWritten(2, QByteArray::fromHex("02") + good + char(recordCheckByte(good)) + bad
                                  + char(recordCheckByte(bad) ^ 0xFF));
    link.failWritesFrom(2);

    EXPECT_EQ(ScoreDownload(link, buffer, view, kReceiveTimeoutMs).run(), ScoreDownload::Outcome::AllRecords);
    EXPECT_EQ(link.written(), QByteArray::fromHex("0100"));
    EXPECT_EQ(view.events,
              (std::vector<QString>{"pause 20", "count 2", "record 1", "decode", "pause 50", "send failed", "record 2",
                                    "pause 50", "send failed", "rejected", "pause 2000"}));
    EXPECT_EQ(view.activeSlots(), std::vector<int>{2});
}

TEST(ScoreDownloadLength, JoinsHighAndLowByte)
{
    EXPECT_EQ(ScoreDownload::MakeWordLong(0x01, 0x31), 305);
    EXPECT_EQ(ScoreDownload::MakeWordLong(0xFF, 0xFF), 65535);
    EXPECT_EQ(ScoreDownload::MakeWordLong(0x00, 0x00), 0);
}

TEST(TransferGuardTest, OneTransferAtATime)
{
    EXPECT_FALSE(TransferGuard::busy());
    {
        const TransferGuard first;
        EXPECT_TRUE(first.acquired());
        const TransferGuard second;
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(TransferGuard::busy());
    }
    EXPECT_FALSE(TransferGuard::busy());
    const TransferGuard later;
    EXPECT_TRUE(later.acquired());
}

}  // namespace
