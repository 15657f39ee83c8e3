#include "scoring/PlayerTable.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>

namespace {

ScoreBufferBytes bufferOf(std::initializer_list<int> bytes)
{
    ScoreBufferBytes buffer{};
    std::size_t i = 0;
    for (int b : bytes)
        buffer[i++] = static_cast<std::uint8_t>(b);
    return buffer;
}

// A 49-byte record of player code 21h (first team, number 1) with one hit from code 41h.
const ScoreBufferBytes kRecord = bufferOf({0x31, 0x00, 0x29, 0x00, 0x21, 0x12, 0x64, 0x00, 0x02, 0x00, 0x01, 0x00,
                                           0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x32, 0x00, 0x04, 0x00,
                                           0x1E, 0x00, 0x0A, 0x00, 0x19, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x41, 0x32,
                                           0x00});

class DecoderTest : public testing::Test {
protected:
    void SetUp() override { ClearPlayerTable(players_); }
    PlayerTable players_;
};

TEST_F(DecoderTest, DecodesTheSampleRecord)
{
    DecodeScoreRecord(kRecord, players_);
    const PlayerRecord& p = players_[2];
    EXPECT_TRUE(p.Active);
    EXPECT_EQ(p.ShotCount, 100);
    EXPECT_EQ(p.HealCount, 2);
    EXPECT_EQ(p.AmmoAddCount, 1);
    EXPECT_EQ(p.AdminKillCount, 0);
    EXPECT_EQ(p.DeathCount, 3);
    EXPECT_EQ(p.RespawnCount, 3);
    EXPECT_EQ(p.ExplosiveDamage, 0);
    EXPECT_EQ(p.RadiationDamage, 0);
    EXPECT_EQ(p.StunCount, 1);
    EXPECT_EQ(p.DallasID, "EFCDAB8967452301");
    EXPECT_EQ(p.RemainingHealth, 50);
    EXPECT_EQ(p.RemainingClips, 4);
    EXPECT_EQ(p.RemainingAmmo, 30);
    EXPECT_EQ(p.SecondaryDamage, 10);
    EXPECT_EQ(p.PrimaryDamage, 25);
    EXPECT_EQ(p.RunCounter, 15);
    EXPECT_EQ(p.PowerCheatFlag, 0);
    EXPECT_EQ(p.HitData[34], 50);
    int activeSlots = 0;
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        activeSlots += players_[slot].Active ? 1 : 0;
    EXPECT_EQ(activeSlots, 1);
}

TEST_F(DecoderTest, SecondRecordAddsCountersAndReplacesValues)
{
    DecodeScoreRecord(kRecord, players_);
    ScoreBufferBytes later = kRecord;
    later[32] = 0x07;  // health left
    later[24] = 0xAA;  // lowest byte of the iButton id
    DecodeScoreRecord(later, players_);
    const PlayerRecord& p = players_[2];
    EXPECT_EQ(p.ShotCount, 200);
    EXPECT_EQ(p.DeathCount, 6);
    EXPECT_EQ(p.HitData[34], 100);
    EXPECT_EQ(p.RemainingHealth, 7);
    EXPECT_EQ(p.DallasID, "EFCDAB89674523AA");
}

TEST_F(DecoderTest, WordsAreUnsignedLowByteFirst)
{
    ScoreBufferBytes record = kRecord;
    record[6] = 0x00;
    record[7] = 0x80;
    record[8] = 0xFF;
    record[9] = 0xFF;
    DecodeScoreRecord(record, players_);
    EXPECT_EQ(players_[2].ShotCount, 32768);
    EXPECT_EQ(players_[2].HealCount, 65535);
    EXPECT_EQ(MakeWord(0x80, 0x00), 32768);
}

TEST_F(DecoderTest, StatsAndBodyLengthsMoveTheLaterFields)
{
    // n = 20: the counters stay at 6-23, the iButton id moves to 26-33, the hit count to 4 + B.
    ScoreBufferBytes record{};
    record[2] = 45;  // B
    record[4] = 0x40;  // first team, number 0... code 40h is the second team's number 0
    record[5] = 20;
    record[6] = 9;
    for (int i = 0; i < 8; ++i)
        record[static_cast<std::size_t>(26 + i)] = static_cast<std::uint8_t>(0x10 + i);
    record[34] = 77;  // health left at 14 + n
    record[49] = 1;  // hit count at 4 + B
    record[50] = 0x20;
    record[51] = 5;
    DecodeScoreRecord(record, players_);
    const PlayerRecord& p = players_[0x40 - 31];
    EXPECT_EQ(p.ShotCount, 9);
    EXPECT_EQ(p.DallasID, "1716151413121110");
    EXPECT_EQ(p.RemainingHealth, 77);
    EXPECT_EQ(p.HitData[1], 5);
}

TEST_F(DecoderTest, CodesBelow32AndHitCountZeroChangeNothing)
{
    ScoreBufferBytes record = kRecord;
    record[4] = 0x1F;
    DecodeScoreRecord(record, players_);
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        ASSERT_FALSE(players_[slot].Active);

    record = kRecord;
    record[45] = 0;
    DecodeScoreRecord(record, players_);
    EXPECT_EQ(players_[2].HitData[34], 0);

    record = kRecord;
    record[46] = 0x10;  // a hitter code that names no slot
    DecodeScoreRecord(record, players_);
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        ASSERT_EQ(players_[2].HitData[static_cast<std::size_t>(slot)], 0);
}

TEST_F(DecoderTest, FieldsBeyondTheBufferAreNotRead)
{
    ScoreBufferBytes record = kRecord;
    record[5] = 250;  // iButton id and the values after it would end past offset 1000 only in part
    record[2] = 0xE8;
    record[3] = 0x03;  // B = 1000: the hit count would sit at 1004
    players_[2].RemainingHealth = 12;
    DecodeScoreRecord(record, players_);
    EXPECT_EQ(players_[2].ShotCount, 100);
    EXPECT_TRUE(players_[2].Active);

    ScoreBufferBytes edge{};
    edge[4] = 0x21;
    edge[5] = 255;  // id at 261-268, health at 269, flag at 281: all inside
    edge[2] = 0xE4;
    edge[3] = 0x03;  // B = 996: hit count at 1000, first entry at 1001 is outside
    edge[1000] = 3;
    DecodeScoreRecord(edge, players_);
    EXPECT_EQ(players_[2].HitData[34], 0);
}

TEST_F(DecoderTest, SumsLeavingThe32BitRangeLeaveTheField)
{
    players_[2].ShotCount = std::numeric_limits<std::int32_t>::max() - 50;
    players_[2].HitData[34] = std::numeric_limits<std::int32_t>::max();
    DecodeScoreRecord(kRecord, players_);
    EXPECT_EQ(players_[2].ShotCount, std::numeric_limits<std::int32_t>::max() - 50);
    EXPECT_EQ(players_[2].HitData[34], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(players_[2].HealCount, 2);
}

TEST_F(DecoderTest, ClearEmptiesEverySlot)
{
    DecodeScoreRecord(kRecord, players_);
    players_[2].Committed = true;
    players_[2].Accuracy = 0.5F;
    ClearPlayerTable(players_);
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const PlayerRecord& p = players_[static_cast<std::size_t>(slot)];
        ASSERT_FALSE(p.Active);
        ASSERT_FALSE(p.Committed);
        ASSERT_EQ(p.DallasID, "0000000000000000");
        ASSERT_EQ(p.ShotCount, 0);
        ASSERT_EQ(p.Accuracy, 0.0F);
        ASSERT_EQ(p.HitData[34], 0);
    }
}

}  // namespace
