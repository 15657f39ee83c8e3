// The sound recorder's page arithmetic and its byte exchange in both modes, over an in-memory link.
#include "core/Checksum.h"
#include "field_tools/SoundFiles.h"
#include "field_tools/SoundRecorderProtocol.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <vector>

namespace {

constexpr char kAck = '\xAA';

// Records what the protocol shows; pauses are noted, not slept.
class RecordingView : public FakeTransferView<SoundRecorderView> {
public:
    void setStatus(const QString& text) override { statuses.push_back(text); }
    void setPageStatus(const QString& text) override { pageStatuses.push_back(text); }
    void selectRow(int row) override { selectedRows.push_back(row); }
    void responseTimedOut() override { ++timeOuts; }
    void soundFileRefused(int waveCode) override { refusals.push_back(waveCode); }

    std::vector<QString> statuses;
    std::vector<QString> pageStatuses;
    std::vector<int> selectedRows;
    std::vector<int> refusals;
    int timeOuts = 0;
};

// A line that refuses the writes whose numbers (from 0, every attempt counted) are listed.
class RefusingLink : public MemoryByteStream {
public:
    explicit RefusingLink(std::set<int> refused) : refused_(std::move(refused)) {}
    bool writeByte(quint8 byte) override { return !refused_.contains(attempts_++) && MemoryByteStream::writeByte(byte); }

private:
    std::set<int> refused_;
    int attempts_ = 0;
};

quint8 crcOf(const QByteArray& bytes, quint8 seed = 0)
{
    return Crc8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
                static_cast<int>(bytes.size()), seed);
}

// The pages the device must get for these audio bytes: all but the last page of audio, then silence.
QByteArray expectedPages(const QByteArray& audio, int pages)
{
    return audio.left((pages - 1) * 256) + QByteArray(256, '\x80');
}

class SoundRecorderProtocolTest : public testing::Test {
protected:
    QString rawFile(const QString& name, const QByteArray& audio) const
    {
        const QString path = folder_.filePath(name);
        writeWholeFile(path, audio);
        return path;
    }

    QTemporaryDir folder_;
    RecordingView view_;
    PageIndexes pageIndex_ {};
};

TEST_F(SoundRecorderProtocolTest, PagesAreTheNearestWholeNumberTiesToEven)
{
    const std::vector<std::pair<qint64, int>> cases {
        {0, 0}, {127, 0}, {128, 0}, {129, 1}, {383, 1}, {384, 2}, {640, 2}, {641, 3}, {22050, 86},
    };
    for (const auto& [bytes, pages] : cases)
        EXPECT_EQ(SoundFiles::pagesForBytes(bytes), pages) << bytes << " bytes";
}

TEST_F(SoundRecorderProtocolTest, PageIndexesOfThreeRowsKeepTheEntriesAfterThem)
{
    pageIndex_.fill(555);
    const QStringList files {rawFile("a.raw", randomBytes(22050)), QString(), rawFile("b.raw", randomBytes(2560))};
    CalculatePageIndexes(files, pageIndex_);
    EXPECT_EQ(pageIndex_[0], 1);
    EXPECT_EQ(pageIndex_[1], 87);
    EXPECT_EQ(pageIndex_[2], 87);
    EXPECT_EQ(pageIndex_[3], 97);
    EXPECT_EQ(pageIndex_[4], 555);
    EXPECT_EQ(pageIndex_[128], 555);
}

TEST_F(SoundRecorderProtocolTest, ListsLongerThanTheTableCountOnlyItsRows)
{
    const QString file = rawFile("one.raw", randomBytes(512));
    QStringList files;
    for (int row = 0; row < 200; ++row)
        files.append(file);
    CalculatePageIndexes(files, pageIndex_);
    EXPECT_EQ(pageIndex_[127], 1 + 127 * 2);
    EXPECT_EQ(pageIndex_[128], 1 + 128 * 2);

    MemoryByteStream link;
    SoundRecorderProtocol protocol(link, RecorderMode::StandAlone, view_);
    EXPECT_EQ(protocol.test(200), SoundRecorderProtocol::Outcome::Failed);
}

TEST_F(SoundRecorderProtocolTest, FileOf512BytesGivesItsFirstPageAndAPageOfSilence)
{
    const QByteArray audio = randomBytes(512, 7);
    const QString file = rawFile("512.raw", audio);
    const std::optional<QByteArray> pages = SoundFiles::soundPages(file, SoundFiles::audioExtent(file));
    ASSERT_TRUE(pages);
    EXPECT_EQ(*pages, audio.left(256) + QByteArray(256, '\x80'));
}

TEST_F(SoundRecorderProtocolTest, StandAloneRecordingSendsHeadersPageCountsAndPages)
{
    const QByteArray first = randomBytes(22050, 1);
    const QByteArray third = randomBytes(2560, 3);
    const QStringList files {rawFile("a.raw", first), QString(), rawFile("b.raw", third)};

    QByteArray expected("\x02\x03\x02\x03", 4);
    std::vector<qsizetype> acknowledgedAt {2, 4, 4};
    const auto addSound = [&](quint8 index, const QByteArray& audio, int pages) {
        expected.append('\x01').append(static_cast<char>(index));
        acknowledgedAt.push_back(expected.size());
        expected.append(static_cast<char>(pages & 0xFF)).append(static_cast<char>(pages >> 8));
        const QByteArray data = expectedPages(audio, pages);
        for (int page = 0; page < pages; ++page) {
            const QByteArray bytes = data.mid(page * 256, 256);
            expected.append(bytes).append(static_cast<char>(crcOf(bytes)));
            acknowledgedAt.push_back(expected.size());
        }
    };
    addSound(0, first, 86);
    addSound(2, third, 10);
    expected.append("\x00\x00", 2);
    acknowledgedAt.push_back(expected.size());

    MemoryByteStream link;
    for (const qsizetype at : acknowledgedAt)
        link.replyAfterWritten(at, QByteArray(1, kAck));
    SoundRecorderProtocol protocol(link, RecorderMode::StandAlone, view_);
    EXPECT_EQ(protocol.record(files, pageIndex_), SoundRecorderProtocol::Outcome::Complete);

    EXPECT_EQ(link.written().left(8), QByteArray("\x02\x03\x02\x03\x01\x00\x56\x00", 8));
    EXPECT_EQ(link.written().mid(8 + 86 * 257, 4), QByteArray("\x01\x02\x0A\x00", 4));
    EXPECT_EQ(link.written(), expected);
    EXPECT_EQ(view_.statuses.back(), QStringLiteral("Recording Complete."));
    EXPECT_EQ(view_.selectedRows, (std::vector<int> {0, 2}));
    EXPECT_EQ(view_.pageStatuses.front(), QStringLiteral("Sending Page Number:  0 of  85"));
    EXPECT_EQ(view_.timeOuts, 0);
}

TEST_F(SoundRecorderProtocolTest, InProductRecordingSendsTheIndexTableAndNumberedPages)
{
    const QByteArray first = randomBytes(22050, 1);
    const QByteArray third = randomBytes(2560, 3);
    const QStringList files {rawFile("a.raw", first), QString(), rawFile("b.raw", third)};
    pageIndex_.fill(0x1234);

    QByteArray expected("\x0A\x00\x02\x00", 4);
    std::vector<qsizetype> acknowledgedAt {2, 4, 4};
    QByteArray entries;
    for (const int start : {1, 87, 87, 97})
        entries.append(static_cast<char>(start >> 8)).append(static_cast<char>(start & 0xFF));
    for (int entry = 4; entry < 128; ++entry)
        entries.append("\x12\x34", 2);
    expected.append("\x01\x00\x00\x00", 4).append(entries).append(static_cast<char>(crcOf(entries)));
    acknowledgedAt.push_back(expected.size());
    int pageNumber = 1;
    for (const auto& [audio, pages] : {std::pair {first, 86}, std::pair {third, 10}}) {
        const QByteArray data = expectedPages(audio, pages);
        for (int page = 0; page < pages; ++page, ++pageNumber) {
            const QByteArray number = QByteArray(1, static_cast<char>(pageNumber & 0xFF)) + static_cast<char>(pageNumber >> 8);
            const QByteArray bytes = data.mid(page * 256, 256);
            expected.append("\x01\x00", 2).append(number).append(bytes).append(
                static_cast<char>(crcOf(bytes, crcOf(number))));
            acknowledgedAt.push_back(expected.size());
        }
    }
    expected.append("\x00\x00", 2);
    acknowledgedAt.push_back(expected.size());

    MemoryByteStream link;
    for (const qsizetype at : acknowledgedAt)
        link.replyAfterWritten(at, QByteArray(1, kAck));
    SoundRecorderProtocol protocol(link, RecorderMode::InProduct, view_);
    EXPECT_EQ(protocol.record(files, pageIndex_), SoundRecorderProtocol::Outcome::Complete);
    EXPECT_EQ(link.written(), expected);
    EXPECT_EQ(protocol.pageCounter(), 97);
    EXPECT_EQ(view_.statuses.back(), QStringLiteral("Recording Complete."));
    // Every byte of the table and of each page is followed by its 1 ms.
    EXPECT_EQ(std::count(view_.pauses.begin(), view_.pauses.end(), 1), 256 * (1 + 96));
}

TEST_F(SoundRecorderProtocolTest, UnacknowledgedStepsEndTheRecordingAsTheyShould)
{
    const QString file = rawFile("a.raw", randomBytes(1024));
    struct Case {
        const char* name;
        std::vector<qsizetype> acknowledgedAt;
        SoundRecorderProtocol::Outcome outcome;
        QString lastStatus;
        qsizetype bytesWritten;
    };
    const std::vector<Case> cases {
        {"start", {}, SoundRecorderProtocol::Outcome::NotStarted, QStringLiteral("Idle"), 2},
        {"erase", {2}, SoundRecorderProtocol::Outcome::NotStarted, QStringLiteral("Idle"), 4},
        {"end of erase", {2, 4}, SoundRecorderProtocol::Outcome::NotStarted, QStringLiteral("Idle"), 4},
        {"sound header", {2, 4, 4}, SoundRecorderProtocol::Outcome::Failed, QStringLiteral("Recording Failed."), 6},
        {"second page", {2, 4, 4, 6, 8 + 257}, SoundRecorderProtocol::Outcome::Failed,
         QStringLiteral("Recording Failed."), 8 + 2 * 257},
        // The end command's time-out is shown, and the recording still completes.
        {"end", {2, 4, 4, 6, 8 + 257, 8 + 2 * 257, 8 + 3 * 257, 8 + 4 * 257},
         SoundRecorderProtocol::Outcome::Complete, QStringLiteral("Recording Complete."), 8 + 4 * 257 + 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MemoryByteStream link;
        for (const qsizetype at : test.acknowledgedAt)
            link.replyAfterWritten(at, QByteArray(1, kAck));
        RecordingView view;
        SoundRecorderProtocol protocol(link, RecorderMode::StandAlone, view);
        EXPECT_EQ(protocol.record({file}, pageIndex_), test.outcome);
        EXPECT_EQ(view.statuses.back(), test.lastStatus);
        EXPECT_EQ(link.written().size(), test.bytesWritten);
        EXPECT_EQ(view.timeOuts, 1);
    }
}

TEST_F(SoundRecorderProtocolTest, AByteOtherThanTheAcknowledgementMakesTheNextHeaderWait)
{
    const QStringList files {rawFile("a.raw", randomBytes(384)), rawFile("b.raw", randomBytes(384))};
    MemoryByteStream link;
    for (const qsizetype at : {2, 4, 4, 6, 8 + 257})
        link.replyAfterWritten(at, QByteArray(1, kAck));
    // The last page of the first sound is answered AAh, then a stray 00h.
    link.replyAfterWritten(8 + 2 * 257, QByteArray("\xAA\x00", 2));
    SoundRecorderProtocol protocol(link, RecorderMode::StandAlone, view_);
    EXPECT_EQ(protocol.record(files, pageIndex_), SoundRecorderProtocol::Outcome::Failed);
    EXPECT_EQ(link.written().mid(8 + 2 * 257), QByteArray("\x01\x01", 2));
    EXPECT_EQ(view_.timeOuts, 1);
}

TEST_F(SoundRecorderProtocolTest, SoundsWithoutAPageAreLeftOutAndRefusedFilesFail)
{
    const QStringList files {rawFile("short.raw", randomBytes(100)), rawFile("b.raw", randomBytes(256))};
    MemoryByteStream link;
    for (const qsizetype at : {2, 4, 4, 6, 8 + 257, 8 + 257 + 2})
        link.replyAfterWritten(at, QByteArray(1, kAck));
    SoundRecorderProtocol protocol(link, RecorderMode::StandAlone, view_);
    EXPECT_EQ(protocol.record(files, pageIndex_), SoundRecorderProtocol::Outcome::Complete);
    // Nothing at all for the short sound: the first header names sound 1.
    EXPECT_EQ(link.written().mid(4, 4), QByteArray("\x01\x01\x01\x00", 4));
    EXPECT_EQ(pageIndex_[0], 1);
    EXPECT_EQ(pageIndex_[1], 1);
    EXPECT_EQ(pageIndex_[2], 2);

    const QString notWave = rawFile("noise.wav", randomBytes(4000));
    MemoryByteStream refusing;
    for (const qsizetype at : {2, 4, 4})
        refusing.replyAfterWritten(at, QByteArray(1, kAck));
    RecordingView view;
    SoundRecorderProtocol refusingProtocol(refusing, RecorderMode::StandAlone, view);
    EXPECT_EQ(refusingProtocol.record({notWave}, pageIndex_), SoundRecorderProtocol::Outcome::Failed);
    EXPECT_EQ(view.refusals, std::vector<int> {3});
    EXPECT_EQ(view.statuses.back(), QStringLiteral("Recording Failed."));
    EXPECT_EQ(refusing.written().size(), 4);
}

TEST_F(SoundRecorderProtocolTest, TestOfFiveRowsStopsAtTheUnacknowledgedThird)
{
    for (const RecorderMode mode : {RecorderMode::StandAlone, RecorderMode::InProduct}) {
        const QByteArray command = mode == RecorderMode::StandAlone ? QByteArray("\x03\x02", 2) : QByteArray("\x0E\x00", 2);
        MemoryByteStream link;
        link.replyAfterWritten(3, QByteArray(1, kAck));
        link.replyAfterWritten(6, QByteArray(1, kAck));
        RecordingView view;
        SoundRecorderProtocol protocol(link, mode, view);
        EXPECT_EQ(protocol.test(5), SoundRecorderProtocol::Outcome::Failed);
        EXPECT_EQ(link.written(), command + '\x00' + command + '\x01' + command + '\x02');
        EXPECT_EQ(view.statuses.back(), QStringLiteral("Test of sound 3 failed."));
        EXPECT_EQ(view.timeOuts, 1);
        EXPECT_EQ(std::count(view.pauses.begin(), view.pauses.end(), 1000), 2);
    }
}

TEST_F(SoundRecorderProtocolTest, CloseDuringAWaitEndsItWithoutTheTimeOutMessage)
{
    MemoryByteStream link;
    view_.stopped = true;
    SoundRecorderProtocol protocol(link, RecorderMode::InProduct, view_);
    EXPECT_EQ(protocol.record({}, pageIndex_), SoundRecorderProtocol::Outcome::NotStarted);
    EXPECT_EQ(view_.timeOuts, 0);
    EXPECT_EQ(link.written(), QByteArray("\x0A\x00", 2));
}

TEST_F(SoundRecorderProtocolTest, ClosingBytesAreCarriageReturnAndZero)
{
    MemoryByteStream link;
    SoundRecorderProtocol(link, RecorderMode::StandAlone, view_).sendClosingBytes();
    EXPECT_EQ(link.written(), QByteArray("\x0D\x00", 2));
    EXPECT_EQ(view_.pauses, std::vector<int> {50});
}

TEST_F(SoundRecorderProtocolTest, AByteThatCannotBeSentIsReportedOnceAndTheTestGoesOn)
{
    // The first command byte of sound 1 and the second of sound 2 do not go out.
    RefusingLink link({0, 4});
    for (const qsizetype at : {2, 4, 7})
        link.replyAfterWritten(at, QByteArray(1, kAck));
    SoundRecorderProtocol protocol(link, RecorderMode::StandAlone, view_);
    EXPECT_EQ(protocol.test(3), SoundRecorderProtocol::Outcome::Complete);
    EXPECT_EQ(view_.sendFailures, 1);
    EXPECT_EQ(link.written(), QByteArray("\x02\x00\x03\x01\x03\x02\x02", 7));
    EXPECT_EQ(view_.statuses.back(), QStringLiteral("Testing complete."));
}

TEST_F(SoundRecorderProtocolTest, ALineThatTakesNoBytesIsReportedOncePerOperation)
{
    const QString sound = rawFile("a.raw", randomBytes(1000));
    const std::vector<std::pair<const char*, std::function<void(SoundRecorderProtocol&)>>> operations {
        {"record", [&](SoundRecorderProtocol& protocol) { protocol.record({sound}, pageIndex_); }},
        {"test", [](SoundRecorderProtocol& protocol) { protocol.test(3); }},
        {"closing bytes", [](SoundRecorderProtocol& protocol) { protocol.sendClosingBytes(); }},
    };
    for (const auto& [name, operation] : operations) {
        MemoryByteStream link;
        link.close();
        RecordingView view;
        SoundRecorderProtocol protocol(link, RecorderMode::InProduct, view);
        operation(protocol);
        EXPECT_EQ(view.sendFailures, 1) << name;
    }
}

}  // namespace
