#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Player codes: bits 7-5 give team and bank, bits 4-0 the low number. Codes 32-255 name the player
// slots 1-224 (slot = code - 31); codes 0-31 name no player.
// The player slots of a game, one per player code.
constexpr int kPlayerSlots = 224;

namespace Player {

constexpr int kFirstPlayerCode = 32;

int GetPlayerNumber(std::uint8_t code);
int GetPlayerTeam(std::uint8_t code);
// A number outside the team's range gives 0, the code of no player.
std::uint8_t MakePlayerCode(int team, int number);
QString GetTeamName(int team);
int GetTeamNumber(const QString& name);
int GetMaxPlayerNumber(int team);

constexpr int slotOfCode(std::uint8_t code) { return code - 31; }
constexpr std::uint8_t codeOfSlot(int slot) { return static_cast<std::uint8_t>(slot + 31); }

// "Red 4": the team's name (from `teamNames`, teams 1-3), a blank and the number.
QString playerLabel(std::uint8_t code, const std::array<QString, 4>& teamNames);
// "Red  4": the label as the lists show it, the number in the settings-file form with its blank.
QString listedPlayerLabel(std::uint8_t code, const std::array<QString, 4>& teamNames);

}  // namespace Player
