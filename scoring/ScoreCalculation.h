#pragma once

#include "core/Globals.h"
#include "scoring/PlayerTable.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Scoring modes: the selected position of the main window's mission list.
inline constexpr int kModeNothingSelected = -1;
inline constexpr int kModeNone = 0;
inline constexpr int kModeFreeForAll = 1;
inline constexpr int kFirstMissionPosition = 2;

// The active mission's objective points for sets A, B, C (indexes 0-2) and its penalties.
struct MissionScoring {
    std::array<double, 3> primaryPoints{};
    std::array<double, 3> secondaryPoints{};
    double respawnPenalty = 0;
    double healPenalty = 0;
};

// What a scoring run looks up in the mission and member databases.
class ScoringLookups {
public:
    virtual ~ScoringLookups() = default;
    // The active mission, asked once per active slot under a mission; nothing when its record is
    // gone (the operator has been told).
    virtual std::optional<MissionScoring> activeMission() = 0;
    // For each of these iButton ids that a member holds, the ContactID of the first such member
    // (exact text comparison); ids no member holds are left out.
    virtual QHash<QString, std::int32_t> membersWithButtons(const QSet<QString>& dallasIds) = 0;
    // The member's display name, nickname preferred; nothing when the member is gone (told).
    virtual std::optional<QString> memberName(std::int32_t contactId) = 0;
};

struct ScoringSettings {
    int mode = kModeNone;
    SoldierWeightRecord weights;
    std::array<QString, 4> teamNames;                    // teams 1-3
    std::array<TeamObjectiveResult, 4> missionResults;  // objective sets A-C at 1-3
    QLocale numberFormat;                                // the user's, for the accuracy column
};

// The texts of the two score lists, before ranking.
struct ScoreRows {
    struct PlayerRow {
        int slot = 0;
        QStringList cells;  // Rank, Player, Soldiering, Accuracy, Damage, Shots Fired, W.I.A., K.I.A., Ammo Adds
    };
    std::vector<PlayerRow> players;     // active slots in ascending order
    std::array<QStringList, 3> teams;   // teams 1-3: Rank, Team, Soldiering
};

// Scores the game afresh from the table's raw figures: damage with and without friendly-fire
// weighting for every slot; accuracy, member, soldiering and mission points for every active
// slot; team totals. Running it twice gives the same result.
ScoreRows ScoreGame(PlayerTable& players, std::array<std::int32_t, 4>& teamTotals, const ScoringSettings& settings,
                    ScoringLookups& lookups);

// A list number: a blank before values of 0 and above.
QString listNumber(std::int64_t value);
