/*
 * Tests GunRadio's radio search and score fetching against a simulated gun fleet, together with
 * its text helpers, block splitting and message framing. MemoryFleetLink hands every written byte
 * to the fleet and queues its reply at once, so an exchange runs without real waits. RecordingView
 * decodes each fetched record into its own PlayerTable and counts player-count changes, list
 * refreshes, decodes, pauses and send failures. A search has to come before getScores, since only
 * found guns are asked for scores. The parameterized suites give one gun a fault or stray replies
 * and check its status, request counts, decodes and retry pauses, and that the other guns are not
 * disturbed.
 */
#include "field_tools/GunRadio.h"
#include "scoring/PlayerTable.h"
#include "tests/devices/BaseStation.h"
#include "tests/devices/GunFleet.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <map>

namespace {

// The fleet answering in memory: each reply is waiting as soon as the request's last byte is
// written, and a wait with nothing to read ends at once.
class MemoryFleetLink : public MemoryByteStream {
public:
    GunFleet fleet;
    // A byte the stream refuses never reaches the fleet; otherwise whatever the fleet answers,
    // possibly nothing, is queued for reading.
    bool writeByte(quint8 byte) override
    {
        if (!MemoryByteStream::writeByte(byte))
            return false;
        queueInput(fleet.take(byte));
        return true;
    }
};

// Decodes into its own player table and notes what the window was asked to do.
class RecordingView : public FakeTransferView<GunRadioView> {
public:
    explicit RecordingView(ScoreBufferBytes& buffer) : buffer_(buffer) {}

    void playerCountChanged(int count) override { counts.push_back(count); }
    void gunListChanged() override { ++listRefreshes; }
    // The buffer is zeroed after each decode, so every record starts clean and a finished fetch
    // leaves the buffer all zero.
    void decodeRecord() override
    {
        ++decodes;
        DecodeScoreRecord(buffer_, players);
        buffer_.fill(0);
    }

    PlayerTable players{};
    std::vector<int> counts;
    int listRefreshes = 0;
    int decodes = 0;

private:
    ScoreBufferBytes& buffer_;
};

// The fake gun's record has the given size, and its 64-bit address is what search should store.
SimulatedGun gunOf(quint8 code, int recordSize, quint64 address)
{
    SimulatedGun gun;
    gun.code = code;
    gun.address = address;
    gun.record = gunScoreRecord(code, recordSize);
    return gun;
}

class GunRadioExchange : public testing::Test {
protected:
    // prepareSearch sets the highest player ID before each search.
    GunRadio::Outcome search(int maxPlayerId = 128)
    {
        radio_.prepareSearch(maxPlayerId);
        return radio_.search(link_, view_);
    }
    GunRadio::Outcome getScores() { return radio_.getScores(link_, buffer_, view_); }
    // GunTable is indexed from code 32, so code 0x21 is entry 1.
    const GunRecord& gun(quint8 code) const { return radio_.GunTable()[code - 32U]; }
    SimulatedGun& simulated(quint8 code) { return *link_.fleet.gunWithCode(code); }
    // Decoded players sit at code minus 31, so code 0x21 lands in index 2.
    int shotsOf(quint8 code) const { return view_.players[static_cast<std::size_t>(code - 31)].ShotCount; }
    // Shot count the tests expect from each fake record: for 0x21, which is 33, that is 60 + 13 =
    // 73.
    int shotsInRecord(quint8 code) const { return 60 + code % 20; }

    MemoryFleetLink link_;
    ScoreBufferBytes buffer_{};
    RecordingView view_{buffer_};
    GunRadio radio_;
};

TEST(GunTexts, WeaponStatusNameAndVersionReadAsInTheList)
{
    const std::vector<std::pair<int, QString>> weapons{
        {0, "Target"},  {1, "Pistol 1"}, {7, "Sniper 1"}, {17, "Vintorez"}, {18, "Unknown"}, {99, "Unknown"},
        {100, "Target"}, {101, "HMG 1"}, {104, "RPG"},     {108, "Sniper 5"}, {109, "Unknown"}, {255, "Unknown"}};
    // Two weapon ranges, from 0 and from 100; codes outside their names read "Unknown".
    for (const auto& [code, text] : weapons)
        EXPECT_EQ(WeaponTypeText(static_cast<quint8>(code)), text) << code;
    EXPECT_EQ(ScoreStatusText(0), "Scores Pending");
    EXPECT_EQ(ScoreStatusText(1), "Scores In Progress");
    EXPECT_EQ(ScoreStatusText(2), "Scores Failed");
    EXPECT_EQ(ScoreStatusText(3), "Scores OK");
    EXPECT_EQ(ScoreStatusText(4), "");
    EXPECT_EQ(GunDisplayName(0x25), "Red  5");
    EXPECT_EQ(GunDisplayName(0x41), "Blue  1");
    EXPECT_EQ(FirmwareVersionText(1, 2), " 1. 2");
}

TEST(GunBlocks, RecordsAreAskedForInBlocksOfAtMost90)
{
    using Blocks = std::vector<ScoreBlockRequest>;
    // Each request asks for at most 90 bytes from an offset; 181 bytes take 90, 90 and then 1.
    EXPECT_EQ(ScoreBlocks(150), (Blocks{{0, 90}, {90, 60}}));
    EXPECT_EQ(ScoreBlocks(180), (Blocks{{0, 90}, {90, 90}}));
    EXPECT_EQ(ScoreBlocks(181), (Blocks{{0, 90}, {90, 90}, {180, 1}}));
    EXPECT_EQ(ScoreBlocks(256), (Blocks{{0, 90}, {90, 90}, {180, 76}}));
    EXPECT_EQ(ScoreBlocks(270), (Blocks{{0, 90}, {90, 90}, {180, 90}}));
    EXPECT_EQ(ScoreBlocks(1), (Blocks{{0, 1}}));
}

TEST(GunMessages, MessageIsTakenOnlyWhenItsFrameHoldsAllItsBytes)
{
    RxPacket packet;
    const QByteArray infoReply = QByteArray::fromHex("04210000050196003C");
    std::copy(infoReply.begin(), infoReply.end(), packet.Data.begin());
    packet.DataCount = static_cast<quint8>(infoReply.size());
    const std::optional<GunMessage> message = GetGunMessage(packet);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Type, MsgScoreReply);
    // The size word of this reply reads as 150.
    EXPECT_EQ(MakeWord(message->Data[2], message->Data[1]), 150);
    EXPECT_EQ(message->Data[3], 0x3C);
    // A byte beyond the stated length comes back as zero.
    EXPECT_EQ(message->Data[4], 0);  // past N

    // A stated length longer than the frame's data, a full frame claiming 0xFF, and a length of 0
    // are all refused.
    packet.Data[0] = 5;  // N one more than the frame holds
    EXPECT_FALSE(GetGunMessage(packet));
    packet.Data[0] = 0xFF;
    packet.DataCount = XBee::kMaxRfData;
    EXPECT_FALSE(GetGunMessage(packet));
    packet.DataCount = 4;
    packet.Data[0] = 0;
    EXPECT_FALSE(GetGunMessage(packet));
}

TEST_F(GunRadioExchange, SearchAsksEveryCodeTwiceAndListsEachGunOnceByItsOwnCode)
{
    link_.fleet.guns = {gunOf(0x21, 150, 0x0013A20040000001), gunOf(0x28, 181, 0x0013A20040000002),
                        gunOf(0x50, 150, 0x0013A20040000003)};
    // The gun is asked under 0x48 but answers as 0x50, so it is listed at 0x50 and 0x48 stays not
    // found.
    link_.fleet.guns[2].answersSearchFor = 0x48;  // asked as 48h, replies as 50h
    SimulatedGun sameCode = gunOf(0x28, 150, 0x0013A20040000009);
    sameCode.battery = 11;
    link_.fleet.guns.push_back(sameCode);  // a second reply from 28h changes nothing

    EXPECT_EQ(search(), GunRadio::Outcome::Done);

    // 128 codes asked twice: request 127 is the first pass's last, 0x9F, and request 128 starts
    // again at 0x20.
    ASSERT_EQ(link_.fleet.requests().size(), 256U);
    EXPECT_EQ(link_.written().left(20), QByteArray::fromHex("7E 00 10 00 00 00 00 00 00 00 00 FF FF 00 00 20 00 00 06 DB"));
    EXPECT_EQ(link_.fleet.requests()[127], QByteArray::fromHex("009F000006"));
    EXPECT_EQ(link_.fleet.requests()[128], QByteArray::fromHex("0020000006"));
    EXPECT_EQ(radio_.foundCount(), 3);
    // The count is reported once at the start and once for each newly found gun; the duplicate
    // 0x28 adds none.
    EXPECT_EQ(view_.counts, (std::vector<int>{0, 1, 2, 3}));
    // The address is stored low byte first, and the first reply's battery of 80 is kept over the
    // duplicate's 11.
    EXPECT_EQ(gun(0x28).Address, (XBee::Address64{0x02, 0, 0, 0x40, 0x00, 0xA2, 0x13, 0x00}));
    EXPECT_EQ(gun(0x28).BatteryLevel, 80);
    EXPECT_EQ(gun(0x50).Address[0], 0x03);
    EXPECT_FALSE(gun(0x48).Found);
    const std::vector<QStringList> rows = radio_.GunListRows();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], (QStringList{"Red  1", " 1. 2", " 80%", "Assault 1", "Scores Pending"}));
    EXPECT_EQ(rows[1][0], "Red  8");
    EXPECT_EQ(rows[2][0], "Blue  16");
}

TEST_F(GunRadioExchange, With128GunsIndexes0To128AreListed)
{
    link_.fleet.guns = {gunOf(0xA0, 150, 1), gunOf(0xA1, 150, 2)};
    // The gun is found either way, but with 128 as the highest ID only the row for 0xA0 is listed.
    link_.fleet.guns[0].answersSearchFor = 0x30;  // index 128
    link_.fleet.guns[1].answersSearchFor = 0x31;  // index 129
    search(128);
    EXPECT_EQ(radio_.foundCount(), 2);
    ASSERT_EQ(radio_.GunListRows().size(), 1U);
    EXPECT_EQ(radio_.GunListRows()[0][0], GunDisplayName(0xA0));

    search(224);
    // Searching up to 224 sends 224 codes twice, and both guns are listed.
    EXPECT_EQ(link_.fleet.requests().size(), 256U + 448U);
    EXPECT_EQ(radio_.GunListRows().size(), 2U);
}

TEST_F(GunRadioExchange, GetScoresBeforeAnySearchSendsNothing)
{
    EXPECT_EQ(getScores(), GunRadio::Outcome::Done);
    EXPECT_TRUE(link_.written().isEmpty());
}

TEST_F(GunRadioExchange, RecordsAreFetchedInBlocksCheckedDecodedAndCleared)
{
    link_.fleet.guns = {gunOf(0x21, 150, 1), gunOf(0x41, 181, 2)};
    search();
    EXPECT_EQ(getScores(), GunRadio::Outcome::Done);

    using Requests = std::vector<std::pair<int, int>>;
    // Block requests follow ScoreBlocks for each record size.
    EXPECT_EQ(simulated(0x21).blockRequests, (Requests{{0, 90}, {90, 60}}));
    EXPECT_EQ(simulated(0x41).blockRequests, (Requests{{0, 90}, {90, 90}, {180, 1}}));
    EXPECT_TRUE(simulated(0x21).record.isEmpty());  // cleared in the gun
    EXPECT_EQ(gun(0x21).ScoreStatus, ScoresOK);
    EXPECT_EQ(gun(0x41).ScoreStatus, ScoresOK);
    EXPECT_EQ(view_.decodes, 2);
    EXPECT_EQ(shotsOf(0x21), shotsInRecord(0x21));
    EXPECT_EQ(shotsOf(0x41), shotsInRecord(0x41));
    EXPECT_EQ(view_.players[0x41 - 31].DallasID, "0000000000001041");
    EXPECT_TRUE(view_.pauses.empty());
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](quint8 byte) { return byte == 0; }));

    // A second Get Scores leaves guns at "Scores OK" alone.
    const qsizetype written = link_.written().size();
    getScores();
    EXPECT_EQ(link_.written().size(), written);
}

// status is the gun's final status, infoRequests how often the size was asked, attempts how many
// tries were made, and decodes how often the record was decoded.
struct FaultCase {
    const char* name;
    std::function<void(SimulatedGun&)> fault;
    qint16 status;
    int infoRequests;
    int attempts;
    int decodes;
};

class GunFaults : public GunRadioExchange, public testing::WithParamInterface<FaultCase> {};

TEST_P(GunFaults, AttemptsFailAndAreRetried50MsApartAtMostThreeTimes)
{
    link_.fleet.guns = {gunOf(0x21, 181, 1)};
    search();
    GetParam().fault(simulated(0x21));
    getScores();

    EXPECT_EQ(gun(0x21).ScoreStatus, GetParam().status);
    EXPECT_EQ(simulated(0x21).infoRequests, GetParam().infoRequests);
    EXPECT_EQ(view_.decodes, GetParam().decodes);
    EXPECT_EQ(shotsOf(0x21), GetParam().decodes * shotsInRecord(0x21));
    // One 50 ms pause between attempts: three attempts give two pauses, and four, one try plus
    // three retries, give three.
    EXPECT_EQ(view_.pauses, std::vector<int>(static_cast<std::size_t>(GetParam().attempts - 1), 50));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GunFaults,
    testing::Values(
        FaultCase{"two_lost_replies", [](SimulatedGun& gun) { gun.lostReplies = 2; }, ScoresOK, 3, 3, 1},
        FaultCase{"every_info_lost", [](SimulatedGun& gun) { gun.lostReplies = 100; }, ScoresFailed, 4, 4, 0},
        FaultCase{"wrong_type", [](SimulatedGun& gun) { gun.wrongTypeReplies = 1; }, ScoresOK, 2, 2, 1},
        FaultCase{"bad_crc_three_times", [](SimulatedGun& gun) { gun.badCrcInfos = 3; }, ScoresOK, 4, 4, 1},
        FaultCase{"bad_crc_always", [](SimulatedGun& gun) { gun.badCrcInfos = 100; }, ScoresFailed, 4, 4, 0},
        FaultCase{"size_0", [](SimulatedGun& gun) { gun.reportedSize = 0; }, ScoresFailed, 4, 4, 0},
        FaultCase{"size_271", [](SimulatedGun& gun) { gun.reportedSize = 271; }, ScoresFailed, 4, 4, 0},
        FaultCase{"size_1000", [](SimulatedGun& gun) { gun.reportedSize = 1000; }, ScoresFailed, 4, 4, 0},
        FaultCase{"block_last_index_past_its_data", [](SimulatedGun& gun) { gun.overstatedBlocks = 1; }, ScoresOK, 2, 2, 1},
        FaultCase{"n_past_its_frame", [](SimulatedGun& gun) { gun.overstatedLengths = 2; }, ScoresOK, 3, 3, 1},
        // The clear is asked again, never the record: it is decoded once.
        FaultCase{"never_clears", [](SimulatedGun& gun) { gun.answersClear = false; }, ScoresFailed, 1, 4, 1}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The first gun's radio repeats or delays some of its score replies (numbered from 1: info, the
// two blocks of 150 bytes, clear, then those of the retries); the three guns after it have none.
struct RadioFaultCase {
    const char* name;
    std::map<int, Delivery> delivery;
    std::optional<int> reportedSize;
    qint16 firstStatus;
    int firstInfoRequests;
    bool firstDecoded;
};
// Names the case in gtest's output instead of its bytes.
void PrintTo(const RadioFaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

class StrayReplies : public GunRadioExchange, public testing::WithParamInterface<RadioFaultCase> {};

TEST_P(StrayReplies, AreNeverTakenForTheAnswerToAnotherRequest)
{
    const std::vector<quint8> codes{0x21, 0x22, 0x41, 0x61};
    // Each gun gets its own address so a reply can only be matched by its sender and request.
    for (std::size_t index = 0; index < codes.size(); ++index)
        link_.fleet.guns.push_back(gunOf(codes[index], 150, 0x0013A20040000001 + index));
    search();
    simulated(0x21).scoreReplyDelivery = GetParam().delivery;
    simulated(0x21).reportedSize = GetParam().reportedSize;
    getScores();

    EXPECT_EQ(gun(0x21).ScoreStatus, GetParam().firstStatus);
    EXPECT_EQ(simulated(0x21).infoRequests, GetParam().firstInfoRequests);
    EXPECT_EQ(shotsOf(0x21), GetParam().firstDecoded ? shotsInRecord(0x21) : 0);
    // The three guns after the faulty one each need one info request and decode their own record.
    for (const quint8 code : {0x22, 0x41, 0x61}) {
        EXPECT_EQ(gun(code).ScoreStatus, ScoresOK) << int(code);
        EXPECT_EQ(simulated(code).infoRequests, 1) << int(code);
        EXPECT_EQ(shotsOf(code), shotsInRecord(code)) << int(code);
    }
    EXPECT_EQ(view_.decodes, GetParam().firstDecoded ? 4 : 3);
}

using enum Delivery;
INSTANTIATE_TEST_SUITE_P(
    Cases, StrayReplies,
    testing::Values(RadioFaultCase{"info_twice", {{1, Twice}}, {}, ScoresOK, 1, true},
                    RadioFaultCase{"info_and_half_a_copy", {{1, CutCopy}}, {}, ScoresOK, 1, true},
                    RadioFaultCase{"info_echoed", {{1, Echoed}}, {}, ScoresOK, 1, true},
                    RadioFaultCase{"first_block_echoed", {{2, Echoed}}, {}, ScoresOK, 1, true},
                    RadioFaultCase{"clear_echoed", {{4, Echoed}}, {}, ScoresOK, 1, true},
                    RadioFaultCase{"every_reply_twice", {{1, Twice}, {2, Twice}, {3, Twice}, {4, Twice}}, {},
                                   ScoresOK, 1, true},
                    RadioFaultCase{"info_late", {{1, Late}}, {}, ScoresOK, 2, true},
                    // Comes with the second block's reply; the second attempt fetches the record whole.
                    RadioFaultCase{"first_block_late", {{2, Late}}, {}, ScoresOK, 2, true},
                    // Comes while the second attempt asks for the info; read as one it would give a size of
                    // 59 x 256 + 90.
                    RadioFaultCase{"last_block_late", {{3, Late}}, {}, ScoresOK, 2, true},
                    // The second late clear reply comes while the next gun is asked for its info.
                    RadioFaultCase{"two_clears_late", {{4, Late}, {5, Late}}, {}, ScoresOK, 1, true},
                    // A gun that fails every attempt: its last info reply comes while the next gun is
                    // asked for its info.
                    RadioFaultCase{"last_info_late", {{4, Late}}, 0, ScoresFailed, 4, false}),
    [](const testing::TestParamInfo<RadioFaultCase>& info) { return std::string(info.param.name); });

TEST_F(GunRadioExchange, LateAndRepeatedSearchRepliesListEachGunOnceAtItsOwnAddress)
{
    link_.fleet.guns = {gunOf(0x21, 150, 1), gunOf(0x22, 150, 2), gunOf(0x40, 150, 3), gunOf(0x9F, 150, 4)};
    link_.fleet.guns[0].searchReplyDelivery = Delivery::Twice;
    link_.fleet.guns[1].searchReplyDelivery = Delivery::Echoed;
    link_.fleet.guns[2].searchReplyDelivery = Delivery::Late;
    link_.fleet.guns[3].searchReplyDelivery = Delivery::Late;  // the first pass's last code
    // Twice, echoed and late replies still leave each gun listed once, with the low byte of its
    // own address.
    search(128);
    EXPECT_EQ(radio_.foundCount(), 4);
    EXPECT_EQ(view_.counts, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const quint8 code : {0x21, 0x22, 0x40, 0x9F}) {
        EXPECT_TRUE(gun(code).Found) << int(code);
        const auto lowByte = static_cast<quint8>(simulated(code).address);
        EXPECT_EQ(gun(code).Address, (XBee::Address64{lowByte, 0, 0, 0, 0, 0, 0, 0})) << int(code);
    }
}

TEST_F(GunRadioExchange, GunThatNeverClearsIsAskedOnlyToClearAgainLater)
{
    link_.fleet.guns = {gunOf(0x21, 150, 1)};
    search();
    simulated(0x21).answersClear = false;
    getScores();
    // Four clear requests, one per attempt, without a decoded record being lost.
    EXPECT_EQ(simulated(0x21).clearRequests, 4);
    ASSERT_EQ(gun(0x21).ScoreStatus, ScoresFailed);

    simulated(0x21).answersClear = true;
    // Found again, the gun goes back to pending, and the next fetch only asks it to clear: one
    // info request in all, a fifth clear, no second decode.
    search();  // found again: pending
    EXPECT_EQ(gun(0x21).ScoreStatus, ScoresPending);
    getScores();
    EXPECT_EQ(gun(0x21).ScoreStatus, ScoresOK);
    EXPECT_EQ(simulated(0x21).infoRequests, 1);
    EXPECT_EQ(simulated(0x21).clearRequests, 5);
    EXPECT_EQ(view_.decodes, 1);
    EXPECT_EQ(shotsOf(0x21), shotsInRecord(0x21));
}

TEST_F(GunRadioExchange, StatusFramesAndLineNoiseDoNotDisturbTheExchange)
{
    link_.fleet.guns = {gunOf(0x21, 150, 1), gunOf(0x41, 181, 2)};
    // Transmit status frames and noise come before each reply and must be skipped rather than
    // taken as answers.
    link_.fleet.txStatusBeforeReplies = true;
    link_.fleet.noiseBeforeReplies = true;
    search();
    EXPECT_EQ(radio_.foundCount(), 2);
    getScores();
    EXPECT_EQ(gun(0x21).ScoreStatus, ScoresOK);
    EXPECT_EQ(gun(0x41).ScoreStatus, ScoresOK);
    EXPECT_EQ(simulated(0x41).infoRequests, 1);
    EXPECT_EQ(view_.decodes, 2);
}

TEST_F(GunRadioExchange, ClosingTheWindowEndsTheOperationAtItsNextWait)
{
    link_.fleet.guns = {gunOf(0x21, 150, 1), gunOf(0x22, 150, 2)};
    search();
    int sent = 0;
    // Called as each message goes out; the view is marked stopped at the fourth.
    view_.onMessages = [&] {
        if (++sent == 4)  // as the first block request goes out
            view_.stopped = true;
    };
    // The fetch ends at its next wait: nothing decoded and the second gun never asked.
    EXPECT_EQ(getScores(), GunRadio::Outcome::Stopped);
    EXPECT_EQ(view_.decodes, 0);
    EXPECT_EQ(simulated(0x22).infoRequests, 0);

    RecordingView searching(buffer_);
    // A view stopped beforehand makes search end without writing a byte.
    searching.stopped = true;
    radio_.prepareSearch(128);
    const qsizetype written = link_.written().size();
    EXPECT_EQ(radio_.search(link_, searching), GunRadio::Outcome::Stopped);
    EXPECT_EQ(link_.written().size(), written);
}

TEST_F(GunRadioExchange, ALineThatTakesNoFramesIsReportedOncePerOperation)
{
    link_.fleet.guns = {gunOf(0x21, 150, 1), gunOf(0x22, 150, 2)};
    ASSERT_EQ(search(), GunRadio::Outcome::Done);
    ASSERT_EQ(radio_.foundCount(), 2);
    EXPECT_EQ(view_.sendFailures, 0);

    // With the link closed every send fails: each operation reports it once, each gun fails after
    // three retries, and a following search finds nothing.
    link_.close();
    // Each frame is lost like one lost on the air: every attempt fails, and the guns say so.
    EXPECT_EQ(getScores(), GunRadio::Outcome::Done);
    EXPECT_EQ(view_.sendFailures, 1);
    EXPECT_EQ(gun(0x21).ScoreStatus, ScoresFailed);
    EXPECT_EQ(gun(0x22).ScoreStatus, ScoresFailed);
    EXPECT_EQ(view_.pauses.size(), 6U);  // three retries for each gun, as for missing replies

    EXPECT_EQ(search(), GunRadio::Outcome::Done);
    EXPECT_EQ(view_.sendFailures, 2);
    EXPECT_EQ(radio_.foundCount(), 0);
}

}  // namespace
