// The serial-loader download as bytes on an in-memory link: packets, reply rules, retry limits,
// progress and the counts the window shows.
#include "firmware/SerialLoader.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The window as the download sees it: what it was shown, and an operator who may press Stop.
class RecordingView : public FakeTransferView<SerialLoaderView> {
public:
    RecordingView()
    {
        onMessages = [this] { stopped = stopped || (stopAfterEvents >= 0 && messageRounds >= stopAfterEvents); };
    }
    void showStatus(const QString& text) override { statuses.push_back(text); }
    void showCurrentRecord(const QString& line) override
    {
        records.push_back(line);
    }
    void showProgress(double fraction) override { progress.push_back(fraction); }
    void deviceAnswered() override { answered = true; }
    void receiveFailed() override { ++receiveFailures; }
    void waitForStop(int) override
    {
        ++waitsWithoutLine;
        stopped = stopped || operatorStopsWhenLineIsLost;
    }

    std::vector<QString> statuses;
    std::vector<QString> records;
    std::vector<double> progress;
    bool answered = false;
    int receiveFailures = 0;
    int stopAfterEvents = -1;
    int waitsWithoutLine = 0;
    bool operatorStopsWhenLineIsLost = false;
};

// What the program must send in one step of the exchange, and what the device answers once it has.
struct Step {
    QByteArray sent;
    QByteArray reply;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

// A device that answers each step once the program has sent everything up to it.
class ScriptedLink {
public:
    ScriptedLink(const QByteArray& beforeAnnouncement, const std::vector<Step>& steps)
    {
        link.queueInput(beforeAnnouncement);
        qsizetype sentInAll = 0;
        for (const Step& step : steps) {
            sentInAll += step.sent.size();
            expected.append(step.sent);
            if (!step.reply.isEmpty())
                link.replyAfterWritten(sentInAll, step.reply);
        }
    }
    MemoryByteStream link;
    QByteArray expected;
};

const std::vector<Step> kRecordOpening = {{"X", "x"}, {"P", "p"}, {"B", "b"}, {bytes({'S', 0x00, 0x70, 0x8F}), "f"}};
const std::vector<Step> kPageOpening = {{"X", "x"}, {"P", "d"}, {"B", "s"}};

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An Intel HEX data record of `dataBytes` bytes at `address`, with its checksum.
QByteArray recordBytes(int dataBytes, int address)
{
    QByteArray record = bytes({dataBytes, (address >> 8) & 0xFF, address & 0xFF, 0x00});
    for (int index = 0; index < dataBytes; ++index)
        record.append(static_cast<char>((address + index * 7) & 0xFF));
    unsigned sum = 0;
    for (const char byte : record)
        sum += static_cast<quint8>(byte);
    record.append(static_cast<char>((256 - sum % 256) % 256));
    return record;
}

QString lineOf(const QByteArray& record)
{
    return QStringLiteral(":") + QString::fromLatin1(record.toHex().toUpper());
}

QByteArray recordPacket(const QByteArray& record)
{
    return QByteArray("Z") + record;
}

// An image whose bytes differ from row to row, with the given pages used.
Krv2Image imageWithPages(std::initializer_list<int> pages)
{
    Krv2Image image;
    for (std::size_t index = 0; index < static_cast<std::size_t>(Krv2Image::kImageBytes); ++index)
        image.PageImage[index] = static_cast<std::uint8_t>(index * 31 / 7);
    image.PageUsed[0] = true;
    for (const int page : pages)
        image.PageUsed[static_cast<std::size_t>(page)] = true;
    image.UsedPages = 0;
    for (int page = 0; page < Krv2Image::kPages; ++page)
        image.UsedPages += image.PageUsed[static_cast<std::size_t>(page)] ? 1 : 0;
    return image;
}

// The steps of writing one page whose erase and rows are all accepted.
std::vector<Step> pageSteps(const Krv2Image& image, int page)
{
    std::vector<Step> steps = {{SerialLoader::ErasePacket(page), "b"}};
    for (int row = page * 8; row < page * 8 + 8; ++row)
        steps.push_back({SerialLoader::RowPacket(image, row), "f"});
    return steps;
}

const Step kEnd = {"F", "f"};

}  // namespace

TEST(SerialLoaderPackets, MatchTheLoadersLayout)
{
    EXPECT_EQ(SerialLoader::ErasePacket(1), bytes({0x45, 0x00, 0x04, 0x00, 0x01, 0xB6}));
    EXPECT_EQ(SerialLoader::ErasePacket(0), bytes({0x45, 0x00, 0x00, 0x00, 0x01, 0xBA}));
    EXPECT_EQ(SerialLoader::ErasePacket(511), bytes({0x45, 0x07, 0xFC, 0x00, 0x01, 0xB7}));

    Krv2Image image;
    for (int index = 0; index < 192; ++index)
        image.PageImage[static_cast<std::size_t>(8 * 192 + index)] = static_cast<std::uint8_t>(index);
    const QByteArray row8 = SerialLoader::RowPacket(image, 8);
    ASSERT_EQ(row8.size(), 198);
    EXPECT_EQ(row8.left(5), bytes({0x5A, 0x00, 0x04, 0x00, 0xC1}));
    EXPECT_EQ(static_cast<quint8>(row8[5]), 0);
    EXPECT_EQ(static_cast<quint8>(row8[196]), 191);
    // 0x5A + 0x04 + 0xC1 + (0 + ... + 191) = 18,623 = 72 x 256 + 191: the checksum is 256 - 191.
    EXPECT_EQ(static_cast<quint8>(row8[197]), 0x41);
    EXPECT_EQ(SerialLoader::RowPacket(image, 4095).left(5), bytes({0x5A, 0x07, 0xFF, 0x80, 0xC1}));
}

TEST(SerialLoaderRecords, SendEveryRecordUnchangedAndCountTheLoadedWords)
{
    const QByteArray records[] = {recordBytes(16, 0x0000), recordBytes(16, 0x0010), recordBytes(16, 0x0020)};
    // A banner and line ends before the announcement are no harm.
    ScriptedLink device("\r\nKorvane loader\r\nBOOT", kRecordOpening + std::vector<Step>{
                                                          {recordPacket(records[0]), "f"},
                                                          {recordPacket(records[1]), "f"},
                                                          {recordPacket(records[2]), "f"},
                                                          kEnd});
    RecordingView view;
    SerialLoader loader(device.link, view);
    const SerialLoader::Result result = loader.sendRecords({lineOf(records[0]), lineOf(records[1]), lineOf(records[2])});

    EXPECT_EQ(result.outcome, SerialLoader::Outcome::Completed);
    EXPECT_EQ(device.link.written(), device.expected);
    EXPECT_TRUE(view.answered);
    EXPECT_EQ(view.records, (std::vector<QString>{lineOf(records[0]), lineOf(records[1]), lineOf(records[2])}));
    // 21-byte records: 10.5 words round to 10, 20.5 to 20; the last record's words are not added.
    const std::vector<QString> counts(view.statuses.begin() + 1, view.statuses.end());
    EXPECT_EQ(counts, (std::vector<QString>{"Loaded 0 code words", "Loaded 10 code words", "Loaded 20 code words"}));
    EXPECT_EQ(view.statuses.front(), "Syncronising with device...");
    EXPECT_EQ(view.progress, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(loader.loadedWords(), 20);
}

TEST(SerialLoaderRecords, AFileOfOneRecordIsSentWithAFullBar)
{
    const QByteArray record = recordBytes(4, 0x0100);
    ScriptedLink device("BOOT", kRecordOpening + std::vector<Step>{{recordPacket(record), "f"}, kEnd});
    RecordingView view;
    SerialLoader loader(device.link, view);
    EXPECT_EQ(loader.sendRecords({lineOf(record)}).outcome, SerialLoader::Outcome::Completed);
    EXPECT_EQ(device.link.written(), device.expected);
    EXPECT_EQ(view.progress, std::vector<double>{1.0});
}

TEST(SerialLoaderRecords, RepliesToARecord)
{
    const QByteArray first = recordBytes(8, 0x0000);
    const QByteArray second = recordBytes(8, 0x0008);
    const QByteArray firstPacket = recordPacket(first);
    const QByteArray secondPacket = recordPacket(second);
    struct Case {
        const char* name;
        std::vector<Step> transfer;
        SerialLoader::Outcome outcome;
    };
    std::vector<Step> tenResends;
    for (int resend = 0; resend < 10; ++resend)
        tenResends.push_back({firstPacket, "c"});
    std::vector<Step> tenResendsOfTheSecond;
    for (int resend = 0; resend < 10; ++resend)
        tenResendsOfTheSecond.push_back({secondPacket, "c"});
    const Case cases[] = {
        {"any other reply accepts the record",
         {{firstPacket, "q"}, {secondPacket, "f"}, kEnd},
         SerialLoader::Outcome::Completed},
        {"\"e\" is an invalid address", {{firstPacket, "e"}}, SerialLoader::Outcome::InvalidAddress},
        {"ten \"c\" make eleven sends",
         tenResends + std::vector<Step>{{firstPacket, "f"}, {secondPacket, "f"}, kEnd},
         SerialLoader::Outcome::Completed},
        {"the eleventh \"c\" ends the download", tenResends + std::vector<Step>{{firstPacket, "c"}},
         SerialLoader::Outcome::TooManyErrors},
        {"the count starts again for each record",
         tenResends + std::vector<Step>{{firstPacket, "f"}} + tenResendsOfTheSecond +
             std::vector<Step>{{secondPacket, "f"}, kEnd},
         SerialLoader::Outcome::Completed},
    };
    for (const Case& test : cases) {
        ScriptedLink device("BOOT", kRecordOpening + test.transfer);
        RecordingView view;
        SerialLoader loader(device.link, view);
        EXPECT_EQ(loader.sendRecords({lineOf(first), lineOf(second)}).outcome, test.outcome) << test.name;
        EXPECT_EQ(device.link.written(), device.expected) << test.name;
    }
}

TEST(SerialLoaderRecords, AnUnusableRecordEndsTheDownloadBeforeAnyOfItIsSent)
{
    const QByteArray good = recordBytes(8, 0x0000);
    const QString tooLong = lineOf(recordBytes(47, 0x0100));  // 52 bytes
    struct Case {
        QString line;
        int errorNumber;
    };
    const Case cases[] = {
        {tooLong, 9},
        {lineOf(good).chopped(1), 5},       // odd length
        {QStringLiteral(":03GG"), 5},       // "GG" is 71 x 16 + 71
        {QStringLiteral(":1\xFF"), 5},      // a character beyond the digits counts with its code
    };
    for (const Case& test : cases) {
        ScriptedLink device("BOOT", kRecordOpening + std::vector<Step>{{recordPacket(good), "f"}});
        RecordingView view;
        SerialLoader loader(device.link, view);
        const SerialLoader::Result result = loader.sendRecords({lineOf(good), test.line});
        EXPECT_EQ(result.outcome, SerialLoader::Outcome::RecordUnusable) << test.line.toStdString();
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->number, test.errorNumber) << test.line.toStdString();
        EXPECT_EQ(device.link.written(), device.expected) << test.line.toStdString();
    }
}

TEST(SerialLoaderProduct, TheDeviceMustTakeTheKindOfImage)
{
    const QByteArray record = recordBytes(2, 0);
    const Krv2Image image = imageWithPages({});
    struct Case {
        const char* name;
        bool pages;
        QByteArray productReply;
        SerialLoader::Outcome outcome;
    };
    const Case cases[] = {
        {".KRV to a page loader", false, "d", SerialLoader::Outcome::WrongProduct},
        {".KRV2 to a record loader", true, "p", SerialLoader::Outcome::WrongProduct},
        {".KRV, other letters skipped", false, "?\r\np", SerialLoader::Outcome::TimedOut},
        {".KRV2, other letters skipped", true, "x?d", SerialLoader::Outcome::TimedOut},
    };
    for (const Case& test : cases) {
        // After a right product the device answers nothing more: the next wait times out.
        ScriptedLink device("BOOT", {{"X", "x"}, {"P", test.productReply}, {"B", ""}});
        RecordingView view;
        SerialLoader loader(device.link, view);
        const SerialLoader::Result result = test.pages ? loader.sendImage(image) : loader.sendRecords({lineOf(record)});
        EXPECT_EQ(result.outcome, test.outcome) << test.name;
        EXPECT_EQ(device.link.written(), test.outcome == SerialLoader::Outcome::WrongProduct ? "XP" : "XPB")
            << test.name;
    }
}

TEST(SerialLoaderPages, EachUsedPageIsErasedAndWrittenWithAllEightRows)
{
    const Krv2Image image = imageWithPages({2});
    ScriptedLink device("BOOT", kPageOpening + pageSteps(image, 0) + pageSteps(image, 2) + std::vector<Step>{kEnd});
    RecordingView view;
    SerialLoader loader(device.link, view);
    EXPECT_EQ(loader.sendImage(image).outcome, SerialLoader::Outcome::Completed);
    EXPECT_EQ(device.link.written(), device.expected);
    EXPECT_EQ(loader.loadedWords(), 16 * 8);
    EXPECT_EQ(view.statuses.back(), "Loaded 128 code words");
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), "Sync'd"), view.statuses.end());
    // Half the bar while the first page's rows are acknowledged, full after the last.
    ASSERT_EQ(view.progress.size(), 16u);
    EXPECT_EQ(view.progress.front(), 0.5);
    EXPECT_EQ(view.progress[7], 0.5);
    EXPECT_EQ(view.progress[8], 1.0);
    EXPECT_EQ(view.progress.back(), 1.0);
}

TEST(SerialLoaderPages, RepliesToErasesAndRows)
{
    const Krv2Image image = imageWithPages({1});
    const QByteArray erase0 = SerialLoader::ErasePacket(0);
    const QByteArray erase1 = SerialLoader::ErasePacket(1);
    const QByteArray row0 = SerialLoader::RowPacket(image, 0);
    const QByteArray row3 = SerialLoader::RowPacket(image, 3);
    std::vector<Step> firstRowsOfPage0;
    for (int row = 0; row < 3; ++row)
        firstRowsOfPage0.push_back({SerialLoader::RowPacket(image, row), "f"});
    std::vector<Step> rowsOfPage0 = firstRowsOfPage0;
    for (int row = 3; row < 8; ++row)
        rowsOfPage0.push_back({SerialLoader::RowPacket(image, row), "f"});
    const auto repeated = [](const QByteArray& packet, int times) {
        return std::vector<Step>(static_cast<std::size_t>(times), Step{packet, "c"});
    };
    struct Case {
        const char* name;
        std::vector<Step> transfer;
        SerialLoader::Outcome outcome;
    };
    const Case cases[] = {
        {"\"e\" to an erase", {{erase0, "e"}}, SerialLoader::Outcome::InvalidEraseAddress},
        {"other reply to an erase", {{erase0, "f"}}, SerialLoader::Outcome::InvalidEraseResponse},
        {"eleven \"c\" to an erase", repeated(erase0, 11), SerialLoader::Outcome::TooManyErasingErrors},
        {"\"e\" to a row", {{erase0, "b"}, {row0, "e"}}, SerialLoader::Outcome::InvalidAddress},
        {"other reply to a row", {{erase0, "b"}, {row0, "b"}}, SerialLoader::Outcome::InvalidResponse},
        {"eleven \"c\" to a row", std::vector<Step>{{erase0, "b"}} + repeated(row0, 11),
         SerialLoader::Outcome::TooManyErrors},
        {"ten \"c\" across pages and rows still complete",
         repeated(erase0, 4) + std::vector<Step>{{erase0, "b"}} + firstRowsOfPage0 + repeated(row3, 5) +
             std::vector<Step>(rowsOfPage0.begin() + 3, rowsOfPage0.end()) + repeated(erase1, 1) +
             pageSteps(image, 1) + std::vector<Step>{kEnd},
         SerialLoader::Outcome::Completed},
        {"the eleventh \"c\" of the transfer, during an erase",
         repeated(erase0, 4) + std::vector<Step>{{erase0, "b"}} + firstRowsOfPage0 + repeated(row3, 5) +
             std::vector<Step>(rowsOfPage0.begin() + 3, rowsOfPage0.end()) + repeated(erase1, 2),
         SerialLoader::Outcome::TooManyErasingErrors},
        {"the eleventh \"c\" of the transfer, during a row",
         repeated(erase0, 10) + std::vector<Step>{{erase0, "b"}, {row0, "c"}},
         SerialLoader::Outcome::TooManyErrors},
    };
    for (const Case& test : cases) {
        ScriptedLink device("BOOT", kPageOpening + test.transfer);
        RecordingView view;
        SerialLoader loader(device.link, view);
        EXPECT_EQ(loader.sendImage(image).outcome, test.outcome) << test.name;
        EXPECT_EQ(device.link.written(), device.expected) << test.name;
    }
}

TEST(SerialLoaderWaits, TheAnnouncementMustBeExactlyBoot)
{
    // A stray letter of the announcement before it keeps the wait going until the operator stops.
    for (const QByteArray& before : {QByteArray("B"), QByteArray("O"), QByteArray("T")}) {
        MemoryByteStream link;
        link.queueInput(before + "BOOT");
        link.replyAfterWritten(1, "x");
        RecordingView view;
        view.stopAfterEvents = 50;
        SerialLoader loader(link, view);
        EXPECT_EQ(loader.sendRecords({}).outcome, SerialLoader::Outcome::NotInLoadMode) << before.toStdString();
        EXPECT_TRUE(link.written().isEmpty());
        EXPECT_FALSE(view.answered);
    }
}

// A wait for the announcement has no time limit: a Stop handled while the window worked through its
// messages must end the download before another such wait begins, for nothing would end that one.
TEST(SerialLoaderWaits, AStopHandledAmongTheMessagesBeginsNoFurtherWait)
{
    class WatchedLink : public MemoryByteStream {
    public:
        explicit WatchedLink(const RecordingView& view) : view_(view) {}
        WaitEnd waitForInput(int timeoutMs) override
        {
            waitsAfterStop += view_.stopped ? 1 : 0;
            return MemoryByteStream::waitForInput(timeoutMs);
        }
        int waitsAfterStop = 0;

    private:
        const RecordingView& view_;
    };
    RecordingView view;
    view.stopAfterEvents = 1;
    WatchedLink link(view);
    SerialLoader loader(link, view);
    EXPECT_EQ(loader.sendRecords({}).outcome, SerialLoader::Outcome::NotInLoadMode);
    EXPECT_EQ(link.waitsAfterStop, 0);
}

TEST(SerialLoaderWaits, SilenceTimesOutAndStopEndsTheDownload)
{
    const Krv2Image image = imageWithPages({});
    {
        // The in-memory link's waits end at once as timed out: a device that never answers "x".
        ScriptedLink device("BOOT", {{"X", ""}});
        RecordingView view;
        SerialLoader loader(device.link, view);
        EXPECT_EQ(loader.sendImage(image).outcome, SerialLoader::Outcome::TimedOut);
    }
    {
        ScriptedLink device("BOOT", kPageOpening + std::vector<Step>{{SerialLoader::ErasePacket(0), "b"}});
        RecordingView view;
        SerialLoader loader(device.link, view);
        // Stop pressed while the first row goes out: the download ends without waiting for its reply.
        view.stopAfterEvents = 30;
        EXPECT_EQ(loader.sendImage(image).outcome, SerialLoader::Outcome::Stopped);
        EXPECT_LT(device.link.written().size(), 3 + 6 + 198 + 1);
    }
    {
        // The line is gone after the announcement: one message, then the wait runs out its time.
        MemoryByteStream link;
        link.queueInput("BOOT");
        link.close();
        RecordingView view;
        SerialLoader loader(link, view);
        EXPECT_EQ(loader.sendImage(image).outcome, SerialLoader::Outcome::TimedOut);
        EXPECT_EQ(view.receiveFailures, 1);
        EXPECT_EQ(view.waitsWithoutLine, 1);
        EXPECT_EQ(view.sendFailures, 1);  // the "X" could not go out
    }
}
