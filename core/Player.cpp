#include "core/Player.h"

#include "core/NumberText.h"
#include "core/StringTable.h"

namespace Player {
namespace {
constexpr int kTeamNameIds[] = {114, 115, 116};
}

int GetPlayerNumber(std::uint8_t code)
{
    const int low = code & 0x1F;
    switch (code >> 5) {
    case 1: case 2: case 3: return low;
    case 4: case 6: return low + 32;
    case 5: case 7: return low + 64;
    default: return 0;
    }
}

int GetPlayerTeam(std::uint8_t code)
{
    switch (code >> 5) {
    case 2: case 6: case 7: return 2;
    case 3: return 3;
    default: return 1;
    }
}

std::uint8_t MakePlayerCode(int team, int number)
{
    if (number < 0)
        return 0;
    switch (team) {
    case 1:
        if (number < 32) return static_cast<std::uint8_t>(number + 32);
        return number <= 95 ? static_cast<std::uint8_t>(number + 96) : 0;
    case 2:
        if (number < 32) return static_cast<std::uint8_t>(number + 64);
        return number <= 95 ? static_cast<std::uint8_t>(number + 160) : 0;
    case 3:
        return number < 32 ? static_cast<std::uint8_t>(number + 96) : 0;
    default:
        return 0;
    }
}

QString GetTeamName(int team)
{
    return (team >= 1 && team <= 3) ? LoadResString(kTeamNameIds[team - 1]) : QString();
}

int GetTeamNumber(const QString& name)
{
    for (int team = 1; team <= 3; ++team) {
        if (name == LoadResString(kTeamNameIds[team - 1]))
            return team;
    }
    return 0;
}

int GetMaxPlayerNumber(int team)
{
    return team == 3 ? 31 : 95;
}

QString playerLabel(std::uint8_t code, const std::array<QString, 4>& teamNames)
{
    return teamNames[static_cast<std::size_t>(GetPlayerTeam(code))] + QLatin1Char(' ')
           + QString::number(GetPlayerNumber(code));
}

QString listedPlayerLabel(std::uint8_t code, const std::array<QString, 4>& teamNames)
{
    return teamNames[static_cast<std::size_t>(GetPlayerTeam(code))] + QLatin1Char(' ')
           + NumberText::format(GetPlayerNumber(code));
}

}  // namespace Player
