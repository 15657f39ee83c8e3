/*
 * Checks ScoreGame on a player table, team totals, scoring settings and a FakeLookups that answers
 * mission and member queries from its own fields. Each test fills slots of the table that SetUp
 * has cleared, adjusts the settings or the fake's answers, and calls score(). It then reads two
 * things: the fields ScoreGame writes back into the slots (damage totals, accuracy, Soldiering,
 * MemberIndex) and the formatted player and team rows it returns. The fake counts mission requests
 * and records each set of button ids it is asked about, so tests can also check how often the
 * lookups are called and with what.
 */
#include "core/StringTable.h"
#include "scoring/ScoreCalculation.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

constexpr int kRed1 = 2;     // code 33
constexpr int kRed2 = 3;     // code 34
constexpr int kRed0 = 1;     // code 32
constexpr int kBlue1 = 34;   // code 65
constexpr int kYellow1 = 66; // code 97

// Answers the three lookups from plain fields that each test sets, and records how it was queried.
class FakeLookups : public ScoringLookups {
public:
    std::optional<MissionScoring> activeMission() override
    {
        // Counted on every call, so tests can tell whether scoring asks for the mission and how
        // often.
        ++missionRequests;
        return mission;
    }
    QHash<QString, std::int32_t> membersWithButtons(const QSet<QString>& dallasIds) override
    {
        // Every call is recorded, including one with an empty set, so a test sees both that the
        // lookup ran and which ids it carried.
        buttonsAsked.push_back(dallasIds);
        QHash<QString, std::int32_t> found;
        // Ids with no entry in members are left out of the answer rather than mapped to a default.
        for (const QString& id : dallasIds) {
            if (const auto it = members.find(id); it != members.end())
                found.insert(id, it->second);
        }
        return found;
    }
    std::optional<QString> memberName(std::int32_t contactId) override
    {
        const auto it = names.find(contactId);
        if (it == names.end())
            return std::nullopt;
        return it->second;
    }

    // Stays empty unless a test sets it, and then activeMission reports no mission record.
    std::optional<MissionScoring> mission;
    int missionRequests = 0;
    // Keyed by button id; memberName answers from names, keyed by member index.
    std::map<QString, std::int32_t> members;
    std::map<std::int32_t, QString> names;
    std::vector<QSet<QString>> buttonsAsked;
};

class ScoringTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test, so no slot carries hits or flags over from the previous one.
        ClearPlayerTable(players_);
        // Index 0 is blank so that teams 1 to 3 are Red, Blue and Yellow; missionResults follows
        // the same indices, with an empty entry at 0.
        settings_.teamNames = {QString(), "Red", "Blue", "Yellow"};
        settings_.missionResults = {TeamObjectiveResult{}, {"Red", false, false}, {"Blue", false, false},
                                    {"Yellow", false, false}};
        // US English gives the period in 48.00%; the German test swaps it for a comma.
        settings_.numberFormat = QLocale(QLocale::English, QLocale::UnitedStates);
    }

    // Casts the int slot constants to the table's size_t index.
    PlayerRecord& slot(int index) { return players_[static_cast<std::size_t>(index)]; }

    // The example player: Red 1, who hit Blue 1 for 100 and Red 2 for 20.
    void addExamplePlayer()
    {
        // HitData sits on the slot that was hit and is indexed by the shooter: Blue 1 took 100
        // from Red 1, and teammate Red 2 took 20.
        slot(kBlue1).HitData[kRed1] = 100;
        slot(kRed2).HitData[kRed1] = 20;
        PlayerRecord& player = slot(kRed1);
        player.Active = true;
        player.ShotCount = 10;
        player.PrimaryDamage = 25;
        player.HealCount = 2;
        player.DeathCount = 3;
        player.AmmoAddCount = 1;
    }

    // Each call reruns the whole scoring on the same table and totals, so a test can change inputs
    // and score again.
    ScoreRows score() { return ScoreGame(players_, totals_, settings_, lookups_); }

    // table_ is declared before players_, so the pointer is already set when players_ binds to it;
    // the two declarations must keep this order.
    std::unique_ptr<PlayerTable> table_ = std::make_unique<PlayerTable>();
    PlayerTable& players_ = *table_;
    // Team totals filled by ScoreGame; index 1 is Red, as in teamNames.
    std::array<std::int32_t, 4> totals_{};
    ScoringSettings settings_;
    FakeLookups lookups_;
};

TEST_F(ScoringTest, ExamplePlayerUnderNoMission)
{
    addExamplePlayer();
    const ScoreRows rows = score();
    // 100 dealt to Blue minus the 20 on teammate Red 2 gives 80, while AbsoluteDamage adds both
    // hits: 120.
    EXPECT_EQ(slot(kRed1).TotalDamage, 80);
    EXPECT_EQ(slot(kRed1).AbsoluteDamage, 120);
    // 120 absolute damage over 10 shots of 25 primary damage each: 120 / 250 = 0.48.
    EXPECT_FLOAT_EQ(slot(kRed1).Accuracy, 0.48F);
    // With the default weights: 80 damage + 48 accuracy points - 2 heals - 3 deaths - 1 ammo add =
    // 122.
    EXPECT_EQ(slot(kRed1).Soldiering, 122);
    ASSERT_EQ(rows.players.size(), 1U);
    EXPECT_EQ(rows.players[0].slot, kRed1);
    // Cell 1 is the player label and cell 3 the accuracy text, which later tests look at; numbers
    // come out with a leading blank.
    EXPECT_EQ(rows.players[0].cells,
              (QStringList{" 0", "Red  1", " 122", "48.00%", " 80", " 10", " 2", " 3", " 1"}));
    EXPECT_EQ(totals_[1], 122);
    // Team rows start at index 0 for Red, one below the teamNames and totals_ index.
    EXPECT_EQ(rows.teams[0], (QStringList{" 0", "Red", " 122"}));
    EXPECT_EQ(rows.teams[1], (QStringList{" 0", "Blue", " 0"}));
}

TEST_F(ScoringTest, FreeForAllCountsFriendlyDamageAsDealt)
{
    addExamplePlayer();
    settings_.mode = kModeFreeForAll;
    score();
    // Without teams, the 20 on Red 2 counts as damage dealt: 100 + 20 = 120, and 122 + 40 = 162.
    EXPECT_EQ(slot(kRed1).TotalDamage, 120);
    EXPECT_EQ(slot(kRed1).Soldiering, 162);
}

TEST_F(ScoringTest, FriendlyFireIsRoundedAtEachStepTiesToEven)
{
    settings_.weights.FriendlyFireFactor = -0.5;
    slot(kRed1).Active = true;
    slot(kRed0).HitData[kRed1] = 5;  // the lower slot comes first: -2.5 gives -2
    slot(kRed2).HitData[kRed1] = 7;  // -2 - 3.5 = -5.5 gives -6
    score();
    EXPECT_EQ(slot(kRed1).TotalDamage, -6);
    EXPECT_EQ(slot(kRed1).AbsoluteDamage, 12);
}

TEST_F(ScoringTest, DamageOfInactiveSlotsIsScoredToo)
{
    // Yellow 1 hit Blue 1, but neither slot is active; the damage is still summed, yet no row is
    // listed.
    slot(kBlue1).HitData[kYellow1] = 30;
    const ScoreRows rows = score();
    EXPECT_EQ(slot(kYellow1).TotalDamage, 30);
    EXPECT_TRUE(rows.players.empty());
}

TEST_F(ScoringTest, AccuracyColumnTellsErrorAndNotApplicable)
{
    PlayerRecord& noPrimaryDamage = slot(kRed1);
    noPrimaryDamage.Active = true;
    noPrimaryDamage.ShotCount = 10;
    noPrimaryDamage.Accuracy = 0.5F;  // kept, and counted
    PlayerRecord& noShots = slot(kBlue1);
    noShots.Active = true;
    noShots.PrimaryDamage = 25;
    noShots.Accuracy = 0.9F;

    const ScoreRows rows = score();
    ASSERT_EQ(rows.players.size(), 2U);
    // Rows follow slot order, so Red 1 (slot 2) comes before Blue 1 (slot 34). Shots without
    // primary damage show Error yet keep the stored 0.5, worth 50 points.
    EXPECT_EQ(rows.players[0].cells[3], "Error");
    EXPECT_FLOAT_EQ(noPrimaryDamage.Accuracy, 0.5F);
    EXPECT_EQ(noPrimaryDamage.Soldiering, 50);
    // Primary damage without shots shows N/A and resets accuracy to 0, so nothing is scored for
    // it.
    EXPECT_EQ(rows.players[1].cells[3], "N/A");
    EXPECT_EQ(noShots.Accuracy, 0.0F);
    EXPECT_EQ(noShots.Soldiering, 0);
}

TEST_F(ScoringTest, AccuracyFollowsTheUsersNumberFormat)
{
    addExamplePlayer();
    settings_.numberFormat = QLocale(QLocale::German, QLocale::Germany);
    EXPECT_EQ(score().players[0].cells[3], "48,00%");
}

TEST_F(ScoringTest, MissionPointsGoToTheCreditedTeamAndPenaltiesToAll)
{
    struct Case {
        int slot;
        int respawns;
        int heals;
        int expected;  // heals weigh -1 each without the mission as well
    };
    const Case cases[] = {
        {kRed1, 1, 2, 10 - 2 - 2 - 2},
        {kBlue1, 3, 0, -6},
        {kYellow1, 0, 1, -1 - 1},
    };
    for (const Case& c : cases) {
        slot(c.slot).Active = true;
        slot(c.slot).RespawnCount = c.respawns;
        slot(c.slot).HealCount = c.heals;
    }
    settings_.mode = kFirstMissionPosition;
    settings_.missionResults[1].PrimaryCompleted = true;
    settings_.missionResults[2].TeamName = "Yellow";  // set B played by Yellow, nothing achieved
    // Red's completed primary in the first result earns 10. Each respawn costs 2, and each heal
    // costs 1 on top of the default -1. Red: 10 - 2 (respawn) - 2 (heals) - 2 (heal penalty) = 4.
    // Blue: 3 × -2 = -6.
    lookups_.mission = MissionScoring{{10, 20, 30}, {1, 2, 3}, 2, 1};

    score();
    for (const Case& c : cases)
        EXPECT_EQ(slot(c.slot).Soldiering, c.expected) << "slot " << c.slot;
    // One mission request per active slot: three slots, three requests.
    EXPECT_EQ(lookups_.missionRequests, 3);
    // Red's team total holds only Red 1's 4 points.
    EXPECT_EQ(totals_[1], 4);
}

TEST_F(ScoringTest, TeamCreditedWithTwoSetsGetsBoth)
{
    slot(kBlue1).Active = true;
    settings_.mode = kFirstMissionPosition + 1;
    settings_.missionResults[1] = {"Blue", true, true};
    settings_.missionResults[2] = {"Blue", true, false};
    lookups_.mission = MissionScoring{{10, 20, 30}, {1, 2, 3}, 0, 0};
    score();
    // Both results name Blue, so Blue 1 collects from both: 10 + 1 + 20.
    EXPECT_EQ(slot(kBlue1).Soldiering, 10 + 1 + 20);
}

TEST_F(ScoringTest, MissingMissionRecordGivesNoPointsOrPenalties)
{
    addExamplePlayer();
    slot(kRed1).RespawnCount = 4;
    settings_.mode = kFirstMissionPosition;
    settings_.missionResults[1].PrimaryCompleted = true;
    score();
    // No mission record, so the score stays at the no-mission 122 even though Red completed its
    // primary and respawned 4 times.
    EXPECT_EQ(slot(kRed1).Soldiering, 122);
    EXPECT_EQ(lookups_.missionRequests, 1);
}

TEST_F(ScoringTest, MissionPointsAreIgnoredUnderNoneAndFreeForAll)
{
    slot(kRed1).Active = true;
    lookups_.mission = MissionScoring{{10, 0, 0}, {0, 0, 0}, 0, 0};
    settings_.missionResults[1].PrimaryCompleted = true;
    for (const int mode : {kModeNothingSelected, kModeNone, kModeFreeForAll}) {
        settings_.mode = mode;
        score();
        EXPECT_EQ(slot(kRed1).Soldiering, 0) << "mode " << mode;
    }
    // These modes never ask for the mission at all.
    EXPECT_EQ(lookups_.missionRequests, 0);
}

TEST_F(ScoringTest, MemberIsFoundByButtonOnceAndNamedInThePlayerColumn)
{
    addExamplePlayer();
    slot(kRed1).DallasID = "0123456789ABCDEF";
    slot(kBlue1).Active = true;  // no button: no lookup
    lookups_.members = {{"0123456789ABCDEF", 7}};
    lookups_.names = {{7, "Ace"}};

    const ScoreRows first = score();
    // The button maps to member 7, whose name is appended to the slot label.
    EXPECT_EQ(slot(kRed1).MemberIndex, 7);
    EXPECT_EQ(first.players[0].cells[1], "Red  1: Ace");
    EXPECT_EQ(first.players[1].cells[1], "Blue  1");

    lookups_.members.clear();  // a slot keeps its member
    const ScoreRows second = score();
    EXPECT_EQ(second.players[0].cells, first.players[0].cells);
    ASSERT_EQ(lookups_.buttonsAsked.size(), 2U);
    EXPECT_EQ(lookups_.buttonsAsked[0], QSet<QString>{"0123456789ABCDEF"});
    // The second call still happens but carries no ids: Red 1 already has its member, and Blue 1
    // has no button.
    EXPECT_TRUE(lookups_.buttonsAsked[1].isEmpty());
}

TEST_F(ScoringTest, MemberGoneFromTheDatabaseLeavesTheTeamLabelAndKeepsTheIndex)
{
    slot(kRed1).Active = true;
    slot(kRed1).MemberIndex = 12;
    EXPECT_EQ(score().players[0].cells[1], "Red  1");
    // No name is found for 12, so the label stays plain and the index is not cleared.
    EXPECT_EQ(slot(kRed1).MemberIndex, 12);
}

TEST_F(ScoringTest, WithoutActiveSlotsOnlyTheTeamsAreListed)
{
    const ScoreRows rows = score();
    EXPECT_TRUE(rows.players.empty());
    // Each of the three team rows shows a zero score.
    for (std::size_t team = 0; team < 3; ++team)
        EXPECT_EQ(rows.teams[team][2], " 0");
}

TEST_F(ScoringTest, SecondRunGivesTheSameResult)
{
    addExamplePlayer();
    slot(kBlue1).Active = true;
    // A hit on the slot's own index, added so that both runs cover it along with the bonus.
    slot(kBlue1).HitData[kBlue1] = 15;
    slot(kRed1).BonusPoints = 7;
    const ScoreRows first = score();
    const auto totals = totals_;
    const ScoreRows second = score();
    ASSERT_EQ(first.players.size(), second.players.size());
    for (std::size_t row = 0; row < first.players.size(); ++row)
        EXPECT_EQ(first.players[row].cells, second.players[row].cells);
    EXPECT_EQ(totals, totals_);
    // 122 from the example plus the 7 bonus points, which a rerun must not add twice.
    EXPECT_EQ(slot(kRed1).Soldiering, 129);
}

TEST_F(ScoringTest, WeightsApplyToTheirOwnCounts)
{
    addExamplePlayer();
    // With these weights the terms are 2 heals × -100, 80 damage × 2, 3 deaths × -10, 1 ammo add ×
    // -1000 and 48 accuracy points × 0.5; the -1 keeps the friendly hit at -20, so damage stays
    // 80.
    settings_.weights = {2, -10, -100, -1000, 0.5, -1};
    score();
    // 2 heals, 80 damage, 3 deaths, 1 ammo add, 48 % accuracy.
    EXPECT_EQ(slot(kRed1).Soldiering, -200 + 160 - 30 - 1000 + 24);
}

}  // namespace
