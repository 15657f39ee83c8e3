/*
 * Scores a game from the shared player table and turns the results into the text rows of the
 * player and team score lists. ScoreGame first fixes each slot's team. It collects the iButton ids
 * of active slots that have no member and resolves them all in one lookup call. Then it walks the
 * slots in order: damage is computed for every slot, while member label, accuracy, soldiering and
 * mission points are computed only for active slots. Each active slot's soldiering is added to its
 * team's sum, which is kept in 64 bits and clamped to 32 bits at the end.
 */
#include "scoring/ScoreCalculation.h"

#include "core/NumberText.h"
#include "core/Player.h"
#include "core/StringTable.h"

#include <algorithm>
#include <limits>

namespace {

const QString kNoButton = QStringLiteral("0000000000000000");

// Clamps instead of wrapping, so 3,000,000,000 becomes 2,147,483,647 and -3,000,000,000 becomes
// -2,147,483,648.
std::int32_t toInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// Nearest 32-bit integer, a tie going to the even one; beyond the range, its nearest end.
std::int32_t rounded(double value)
{
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. When roundHalfEven yields no
    // whole number, only the sign picks the end: a negative value gives the minimum, and anything
    // else, NaN included, gives the maximum.
    if (const auto whole = NumberText::roundHalfEven(value))
        return toInt32(*whole);
    return value < 0 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

using SlotTeams = std::array<int, kPlayerSlots + 1>;

// Index 0 stays 0, so slot numbers index the array directly. Each slot's team is looked up once
// here rather than once per victim in scoreDamage.
SlotTeams teamsOfSlots()
{
    SlotTeams teams{};
    for (int slot = 1; slot <= kPlayerSlots; ++slot)
        teams[static_cast<std::size_t>(slot)] = Player::GetPlayerTeam(Player::codeOfSlot(slot));
    return teams;
}

// A victim's HitData is indexed by the dealing slot, so this sums column `slot` over all victims.
// TotalDamage weights same-team hits, the dealer's own slot included, by the friendly-fire factor.
// AbsoluteDamage counts every hit raw.
void scoreDamage(PlayerTable& players, const SlotTeams& teams, int slot, int mode, double friendlyFireFactor)
{
    PlayerRecord& dealer = players[static_cast<std::size_t>(slot)];
    const int team = teams[static_cast<std::size_t>(slot)];
    std::int32_t total = 0;
    std::int64_t absolute = 0;
    for (int victim = 1; victim <= kPlayerSlots; ++victim) {
        const std::int32_t hit = players[static_cast<std::size_t>(victim)].HitData[static_cast<std::size_t>(slot)];
        // Outside free-for-all the running total is rounded at each same-team hit, not once at the
        // end. With a factor of 0.5 and two teammate hits of 5, the first gives rounded(2.5) = 2
        // and the second rounded(4.5) = 4, not 5.
        if (mode != kModeFreeForAll && teams[static_cast<std::size_t>(victim)] == team)
            total = rounded(hit * friendlyFireFactor + total);
        else
            total = toInt32(std::int64_t{total} + hit);
        // Summed in 64 bits and clamped once, so a temporary excess over the 32-bit range does not
        // distort the result.
        absolute += hit;
    }
    dealer.TotalDamage = total;
    dealer.AbsoluteDamage = toInt32(absolute);
}

// A slot without a member whose record brought an iButton id looks its member up by that id.
bool needsMemberLookup(const PlayerRecord& player)
{
    return player.MemberIndex == 0 && player.DallasID != kNoButton;
}

// Only active slots are asked about. The set sends an id held by several slots only once.
QSet<QString> buttonsToLookUp(const PlayerTable& players)
{
    QSet<QString> buttons;
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const PlayerRecord& player = players[static_cast<std::size_t>(slot)];
        if (player.Active && needsMemberLookup(player))
            buttons.insert(player.DallasID);
    }
    return buttons;
}

// There are three cases. Without primary damage the text is resource string 126. With shots, the
// fraction is shown as a percentage in the user's locale with two decimals, so 0.4567 gives
// "45.67%". Otherwise the text is resource string 129.
QString accuracyText(const PlayerRecord& player, const QLocale& numberFormat)
{
    if (player.PrimaryDamage == 0)
        return LoadResString(126);
    if (player.ShotCount > 0)
        return numberFormat.toString(static_cast<double>(player.Accuracy) * 100, 'f', 2) + QLatin1Char('%');
    return LoadResString(129);
}

// Accuracy is AbsoluteDamage / PrimaryDamage / ShotCount: absolute 300, primary 10 and 60 shots
// give 0.5. This needs scoreDamage to have run for the slot first. With no primary damage the
// division is skipped and Accuracy keeps whatever value the record already held.
void scoreAccuracy(PlayerRecord& player)
{
    if (player.PrimaryDamage == 0)
        return;
    player.Accuracy = player.ShotCount > 0
                          ? static_cast<float>(static_cast<double>(player.AbsoluteDamage) / player.PrimaryDamage
                                               / player.ShotCount)
                          : 0.0F;
}

// The fraction is turned into percent before it is weighted, so an accuracy of 0.5 with weight 2
// adds 100. BonusPoints is added unweighted. This must run after scoreDamage and scoreAccuracy,
// because it reads TotalDamage and Accuracy.
void scoreSoldiering(PlayerRecord& player, const SoldierWeightRecord& weights)
{
    const double sum = player.HealCount * weights.Heals + player.TotalDamage * weights.TotalDamage
                       + player.DeathCount * weights.Respawns + player.AmmoAddCount * weights.AmmoAdds
                       + static_cast<double>(player.Accuracy) * 100 * weights.Accuracy + player.BonusPoints;
    player.Soldiering = rounded(sum);
}

// Result sets live at indexes 1-3 and their points at 0-2. A team named in several sets gains from
// each of them, and can gain both primary and secondary points in the same set. Each step is
// rounded. For example, soldiering 10 with a primary of 50 gives 60; three respawns at 2.5 then
// give 52.5, which rounds to 52.
void addMissionPoints(PlayerRecord& player, const QString& teamName, const MissionScoring& mission,
                      const std::array<TeamObjectiveResult, 4>& results)
{
    for (std::size_t set = 1; set <= 3; ++set) {
        if (results[set].TeamName != teamName)
            continue;
        if (results[set].PrimaryCompleted)
            player.Soldiering = rounded(player.Soldiering + mission.primaryPoints[set - 1]);
        if (results[set].SecondaryCompleted)
            player.Soldiering = rounded(player.Soldiering + mission.secondaryPoints[set - 1]);
    }
    player.Soldiering = rounded(player.Soldiering - player.RespawnCount * mission.respawnPenalty);
    player.Soldiering = rounded(player.Soldiering - player.HealCount * mission.healPenalty);
}

}  // namespace

QString listNumber(std::int64_t value)
{
    return NumberText::format(static_cast<double>(value));
}

// Damage is scored for a slot before its active test, so inactive slots still get their
// TotalDamage and AbsoluteDamage overwritten.
ScoreRows ScoreGame(PlayerTable& players, std::array<std::int32_t, 4>& teamTotals, const ScoringSettings& settings,
                    ScoringLookups& lookups)
{
    ScoreRows rows;
    std::array<std::int64_t, 4> totals{};
    const SlotTeams teams = teamsOfSlots();
    // One member query covers all the slots before the loop; the loop then reads only the returned
    // hash.
    const QHash<QString, std::int32_t> memberOfButton = lookups.membersWithButtons(buttonsToLookUp(players));
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        scoreDamage(players, teams, slot, settings.mode, settings.weights.FriendlyFireFactor);
        PlayerRecord& player = players[static_cast<std::size_t>(slot)];
        if (!player.Active)
            continue;

        const std::uint8_t code = Player::codeOfSlot(slot);
        const int team = Player::GetPlayerTeam(code);
        const QString& teamName = settings.teamNames[static_cast<std::size_t>(team)];

        // An id that no member holds yields 0, which leaves the slot eligible for lookup on the
        // next run. A found index is stored in the table, so later runs skip that slot.
        if (needsMemberLookup(player))
            player.MemberIndex = memberOfButton.value(player.DallasID, 0);
        QString label = Player::listedPlayerLabel(code, settings.teamNames);
        if (player.MemberIndex != 0) {
            if (const auto name = lookups.memberName(player.MemberIndex))
                label += QStringLiteral(": ") + *name;
        }

        scoreAccuracy(player);
        scoreSoldiering(player, settings.weights);
        // Mission points apply only at mission list positions. When activeMission yields nothing,
        // the slot gets neither objective points nor penalties.
        if (settings.mode >= kFirstMissionPosition) {
            if (const auto mission = lookups.activeMission())
                addMissionPoints(player, teamName, *mission, settings.missionResults);
        }
        totals[static_cast<std::size_t>(team)] += player.Soldiering;

        // The Rank cell shows the record's current Rank; these rows are made before ranking.
        rows.players.push_back({slot,
                                {listNumber(player.Rank), label, listNumber(player.Soldiering),
                                 accuracyText(player, settings.numberFormat), listNumber(player.TotalDamage),
                                 listNumber(player.ShotCount), listNumber(player.HealCount),
                                 listNumber(player.DeathCount), listNumber(player.AmmoAddCount)}});
    }
    // Team rows start with rank 0 in their rank cell. Index 0 of teamTotals is never written.
    for (std::size_t team = 1; team <= 3; ++team) {
        teamTotals[team] = toInt32(totals[team]);
        rows.teams[team - 1] = {listNumber(0), settings.teamNames[team], listNumber(teamTotals[team])};
    }
    return rows;
}
