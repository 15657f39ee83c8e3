#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "platform/CommControl.h"
#include "platform/LinkTrace.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreDownload.h"
#include "tests/devices/BaseStation.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Direction = LinkTraceRun::Direction;
using WaitEnd = ByteStream::WaitEnd;

// Decodes every accepted record into its own table; pauses cost no time.
class DecodingView : public FakeTransferView<ScoreDownloadView> {
public:
    explicit DecodingView(ScoreBufferBytes& buffer) : buffer_(buffer) { ClearPlayerTable(*players); }
    void recordCountReceived(int) override {}
    void receivingRecord(int) override {}
    void recordRejected() override { ++rejected; }
    void decodeRecord() override { DecodeScoreRecord(buffer_, *players); }

    std::unique_ptr<PlayerTable> players = std::make_unique<PlayerTable>();
    int rejected = 0;

private:
    ScoreBufferBytes& buffer_;
};

QByteArray sentBytes(const std::vector<LinkTraceRun>& trace)
{
    QByteArray bytes;
    for (const LinkTraceRun& run : trace) {
        if (run.direction == Direction::Sent)
            bytes += run.bytes;
    }
    return bytes;
}

TEST(LinkTrace, TracedDownloadReplaysThroughTheMemoryLinkToTheSamePlayerTable)
{
    DataPath = testDataFolder();
    QDir().mkpath(DataPath);
    WriteIni(QStringLiteral("comm"), QStringLiteral("trace"), QStringLiteral("1"));

    BaseStation station;
    ASSERT_TRUE(station.linkAsComPort(4));
    for (int player = 0; player < 6; ++player)
        station.addRecord(demonstrationRecord(player),
                          player == 2 ? BaseStation::Sending::WrongCheckByte : BaseStation::Sending::Whole);
    CommControl port;
    port.setCommPort(4);
    port.setSettings(QStringLiteral("19200,N,8,1"));
    ASSERT_FALSE(port.setPortOpen(true));

    ScoreBufferBytes buffer{};
    DecodingView live(buffer);
    QString traceFile;
    {
        TracedLink link(port, QStringLiteral("base station"), QStringLiteral("COM4 19200,N,8,1"));
        traceFile = link.traceFile();
        ASSERT_TRUE(traceFile.startsWith(DataPath + QStringLiteral("/traces/base station "))) << traceFile.toStdString();
        EXPECT_EQ(ScoreDownload(link.stream(), buffer, live, 400).run(), ScoreDownload::Outcome::AllRecords);
    }
    EXPECT_EQ(live.rejected, 1);

    const auto trace = readLinkTrace(traceFile);
    ASSERT_TRUE(trace.has_value());
    ASSERT_TRUE(station.waitForReceived(2 + 6, kDeadlineMs));
    EXPECT_EQ(sentBytes(*trace), station.receivedBytes());
    EXPECT_EQ(sentBytes(*trace), QByteArray::fromHex("0100AAAA00AAAAAA"));

    MemoryByteStream replay = MemoryByteStream::replaying(*trace);
    DecodingView replayed(buffer);
    EXPECT_EQ(ScoreDownload(replay, buffer, replayed, 400).run(), ScoreDownload::Outcome::AllRecords);
    EXPECT_EQ(replay.written(), sentBytes(*trace));
    EXPECT_EQ(replayed.rejected, 1);
    EXPECT_TRUE(*replayed.players == *live.players);
    int active = 0;
    for (const PlayerRecord& player : *replayed.players)
        active += player.Active ? 1 : 0;
    EXPECT_EQ(active, 5);
}

TEST(LinkTrace, NoTraceUnlessTheSettingsAskForOne)
{
    DataPath = testDataFolder();
    QDir().mkpath(DataPath);
    MemoryByteStream port;
    for (const char* value : {"", "0", "yes"}) {
        WriteIni(QStringLiteral("comm"), QStringLiteral("trace"), QString::fromLatin1(value));
        TracedLink link(port, QStringLiteral("test"), QString());
        EXPECT_TRUE(link.traceFile().isEmpty()) << value;
        EXPECT_EQ(&link.stream(), &port);
    }
    EXPECT_FALSE(QDir(DataPath + QStringLiteral("/traces")).exists());
}

TEST(LinkTrace, WrittenTraceReadsBackRunByRunAndNotesWaitsWithoutAByte)
{
    const QString path = testDataFolder() + QStringLiteral("/trace.txt");
    MemoryByteStream link;
    link.replyAfterWritten(2, QByteArray::fromHex("7E0011"));
    {
        TracingByteStream tracing(link, path, QStringLiteral("test link"));
        ASSERT_TRUE(tracing.tracing());
        tracing.writeByte(0x01);
        tracing.writeBytes(QByteArray::fromHex("02"));
        EXPECT_EQ(tracing.readByteWithin(10).byte, 0x7E);
        EXPECT_EQ(tracing.readByteWithin(10).byte, 0x00);
        EXPECT_EQ(tracing.readByteWithin(10).byte, 0x11);
        EXPECT_EQ(tracing.readByteWithin(10).end, WaitEnd::TimedOut);
        tracing.writeBytes(QByteArray::fromHex("AABB"));
    }
    const QByteArray text = readWholeFile(path);
    EXPECT_TRUE(text.startsWith("# Brisquale link trace\n# test link, ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" > 01 02\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(" < 7E 00 11\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(" ! timed out\n")) << text.toStdString();

    const auto runs = readLinkTrace(path);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 3U);
    EXPECT_EQ((*runs)[0].bytes, QByteArray::fromHex("0102"));
    EXPECT_EQ((*runs)[1].direction, Direction::Received);
    EXPECT_EQ((*runs)[1].bytes, QByteArray::fromHex("7E0011"));
    EXPECT_EQ((*runs)[2].bytes, QByteArray::fromHex("AABB"));
    EXPECT_LE((*runs)[0].atMs, (*runs)[2].atMs);
}

TEST(LinkTrace, ATraceWithALineOfAnotherFormIsRefused)
{
    const QString path = testDataFolder() + QStringLiteral("/bad.trace");
    QDir().mkpath(testDataFolder());
    for (const char* content : {"    1.000 > 0G\n", "    1.000 >\n", "1.0 = 01\n", "hello\n"}) {
        ASSERT_TRUE(writeWholeFile(path, QByteArray("# Brisquale link trace\n") + content));
        EXPECT_FALSE(readLinkTrace(path).has_value()) << content;
    }
    EXPECT_FALSE(readLinkTrace(testDataFolder() + QStringLiteral("/missing.trace")).has_value());
}

TEST(MemoryLink, TimedReadsSayWhyNoByteCame)
{
    MemoryByteStream link;
    link.queueInput(QByteArray::fromHex("55"));
    const ByteStream::TimedRead first = link.readByteWithin(100);
    EXPECT_TRUE(first);
    EXPECT_EQ(first.byte, 0x55);
    EXPECT_EQ(link.readByteWithin(100).end, WaitEnd::TimedOut);
    link.close();
    EXPECT_EQ(link.readByteWithin(100).end, WaitEnd::Closed);
    EXPECT_FALSE(link.writeByte(0x01));
}

}  // namespace
