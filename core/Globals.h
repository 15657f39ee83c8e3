#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Process-wide values that start-up sets and that live until the program ends.

// The per-user data folder (local application-data folder + "/Korvane/Brisquale").
inline QString DataPath;

// Team names by team number; index 0 is unused.
inline std::array<QString, 4> TeamNames;

struct SoldierWeightRecord {
    double TotalDamage = 1;
    double Respawns = -1;
    double Heals = -1;
    double AmmoAdds = -1;
    double Accuracy = 1;
    double FriendlyFireFactor = -1;
};
inline SoldierWeightRecord SoldierWeights;

// One objective set's result: which team played it and which of its objectives were achieved.
struct TeamObjectiveResult {
    QString TeamName;
    bool PrimaryCompleted = false;
    bool SecondaryCompleted = false;
};
// Objective sets A, B, C at indexes 1, 2, 3; index 0 is unused.
inline std::array<TeamObjectiveResult, 4> MissionResults;

// Logical 32-bit shifts of a signed 32-bit pattern, for counts 1 to 30; other counts give the
// value shifted by that count modulo 32 (0 leaves it unchanged).
std::int32_t ShiftLeft(std::int32_t value, int count);
std::int32_t ShiftRight(std::int32_t value, int count);
