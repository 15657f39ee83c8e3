#pragma once

#include "core/Player.h"

#include <QString>

#include <array>
#include <cstdint>

// One player slot of the game: what the score records brought and what scoring computed from them.
struct PlayerRecord {
    std::array<std::int32_t, 225> HitData{};  // damage received from the player of slot j (1-224)
    std::int32_t ShotCount = 0;
    std::int32_t TotalDamage = 0;
    std::int32_t AbsoluteDamage = 0;
    std::int32_t Soldiering = 0;
    std::int32_t HealCount = 0;
    std::int32_t AmmoAddCount = 0;
    std::int32_t AdminKillCount = 0;
    std::int32_t RespawnCount = 0;
    std::int32_t RemainingHealth = 0;
    std::int32_t RemainingClips = 0;
    std::int32_t RemainingAmmo = 0;
    std::int32_t DeathCount = 0;
    std::int32_t SecondaryDamage = 0;
    std::int32_t PrimaryDamage = 0;
    float Accuracy = 0;
    std::int32_t RunCounter = 0;
    bool Active = false;
    std::int16_t Rank = 0;
    QString DallasID = QStringLiteral("0000000000000000");
    std::int32_t MemberIndex = 0;
    bool Committed = false;
    std::int32_t BonusPoints = 0;
    std::int32_t ExplosiveDamage = 0;
    std::int32_t RadiationDamage = 0;
    std::int32_t StunCount = 0;
    std::uint8_t PowerCheatFlag = 0;
    bool operator==(const PlayerRecord&) const = default;
};

constexpr int kScoreBufferSize = 1001;

// Slots 1-224; index 0 is unused.
using PlayerTable = std::array<PlayerRecord, kPlayerSlots + 1>;
using ScoreBufferBytes = std::array<std::uint8_t, kScoreBufferSize>;

// The process-wide player table, receive buffer and team soldiering sums (teams 1-3; index 0 unused).
inline PlayerTable Players;
inline ScoreBufferBytes ScoreBuffer{};
inline std::array<std::int32_t, 4> TeamTotals{};

// hi * 256 + lo.
constexpr std::uint16_t MakeWord(std::uint8_t hi, std::uint8_t lo)
{
    return static_cast<std::uint16_t>(hi * 256 + lo);
}

// Merges the score record at the start of `buffer` into its player's slot: counters and hit damage
// are added, the other values replaced. A field whose bytes lie beyond the buffer keeps its value;
// a sum that would leave the 32-bit range leaves its field unchanged; a code below 32 changes nothing.
void DecodeScoreRecord(const ScoreBufferBytes& buffer, PlayerTable& players);

// Every slot back to its empty state: zeros, inactive, no iButton.
void ClearPlayerTable(PlayerTable& players);
