#include "scoring/GameCommit.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/MemberTestDatabase.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Fields = MemberTestDatabase::Fields;

const QDateTime kNow(QDate(2026, 3, 14), QTime(17, 45, 0));

class GameCommitTest : public testing::Test {
protected:
    void SetUp() override { players_ = std::make_unique<PlayerTable>(); }

    std::int32_t addMember(const MemberTestDatabase::Fields& fields) { return members_.addMember(fields); }
    QVariant stored(std::int32_t id, const char* field) { return members_.stored(id, field); }

    PlayerRecord& slot(int i) { return (*players_)[static_cast<std::size_t>(i)]; }

    PlayerRecord& memberSlot(int i, std::int32_t member)
    {
        PlayerRecord& player = slot(i);
        player.Active = true;
        player.MemberIndex = member;
        return player;
    }

    CommitOutcome commit() { return CommitGame(*players_, members_.records, members_.locator(), kNow); }

    MemberTestDatabase members_;
    std::unique_ptr<PlayerTable> players_;
};

struct AverageCase {
    const char* name;
    int games;
    int totalDamage;
    int dealt;
    double averageDamage;
    int totalSoldiering;
    int soldiering;
    double averageSoldiering;
};

class CommitAverages : public GameCommitTest, public testing::WithParamInterface<AverageCase> {};

TEST_P(CommitAverages, AddTheGameAndRoundTheAveragesToEvenCents)
{
    const AverageCase& c = GetParam();
    const auto id = addMember({{"TotalGamesPlayed", c.games},
                               {"TotalDamage", c.totalDamage},
                               {"AverageDamage", 99.0},
                               {"TotalSoldiering", c.totalSoldiering}});
    PlayerRecord& player = memberSlot(1, id);
    player.TotalDamage = c.dealt;
    player.Soldiering = c.soldiering;
    player.Accuracy = 0.5F;

    EXPECT_EQ(commit().result, CommitResult::Committed);
    EXPECT_TRUE(player.Committed);
    EXPECT_EQ(stored(id, "TotalGamesPlayed").toInt(), c.games + 1);
    EXPECT_EQ(stored(id, "TotalDamage").toInt(), c.totalDamage + c.dealt);
    EXPECT_DOUBLE_EQ(stored(id, "AverageDamage").toDouble(), c.averageDamage);
    EXPECT_EQ(stored(id, "TotalSoldiering").toInt(), c.totalSoldiering + c.soldiering);
    EXPECT_DOUBLE_EQ(stored(id, "AverageSoldiering").toDouble(), c.averageSoldiering);
    EXPECT_EQ(stored(id, "LastPlayedDate").toDateTime(), kNow);
    EXPECT_EQ(stored(id, "AverageSecAccuracy").toDouble(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommitAverages,
                         testing::Values(AverageCase{"Thirds", 2, 100, 45, 48.33, 0, 30, 10.0},
                                         AverageCase{"TiesDown", 7, 0, 1, 0.12, -10, -71, -10.12},  // -10.125
                                         AverageCase{"TiesUp", 7, 2, 1, 0.38, 3, 0, 0.38}),
                         [](const testing::TestParamInfo<AverageCase>& info) { return std::string(info.param.name); });

TEST_F(GameCommitTest, AccuracyAveragesLeaveOutGamesWithoutAccuracy)
{
    const Fields history{{"TotalGamesPlayed", 3},
                         {"PriZeroAccuracyCount", 1},
                         {"TotalPrimaryAccuracy", 1.0},
                         {"AveragePrimAccuracy", 0.5}};
    const auto noAccuracy = addMember(history);
    const auto withAccuracy = addMember(history);
    const auto neverAccurate = addMember({{"TotalGamesPlayed", 1},
                                          {"PriZeroAccuracyCount", 1},
                                          {"AveragePrimAccuracy", 0.77}});
    memberSlot(1, noAccuracy).Accuracy = 0;
    memberSlot(2, withAccuracy).Accuracy = 0.5F;
    memberSlot(3, neverAccurate).Accuracy = 0;

    EXPECT_EQ(commit().result, CommitResult::Committed);
    EXPECT_EQ(stored(noAccuracy, "PriZeroAccuracyCount").toInt(), 2);
    EXPECT_DOUBLE_EQ(stored(noAccuracy, "TotalPrimaryAccuracy").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(stored(noAccuracy, "AveragePrimAccuracy").toDouble(), 0.5);  // 1.0 / (4 - 2)
    EXPECT_EQ(stored(withAccuracy, "PriZeroAccuracyCount").toInt(), 1);
    EXPECT_DOUBLE_EQ(stored(withAccuracy, "TotalPrimaryAccuracy").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(stored(withAccuracy, "AveragePrimAccuracy").toDouble(), 0.5);  // 1.5 / (4 - 1)
    EXPECT_EQ(stored(neverAccurate, "PriZeroAccuracyCount").toInt(), 2);
    EXPECT_DOUBLE_EQ(stored(neverAccurate, "AveragePrimAccuracy").toDouble(), 0.77);
}

TEST_F(GameCommitTest, MissingValuesStayMissing)
{
    const auto id = addMember({{"TotalGamesPlayed", QVariant()},
                               {"TotalDamage", 10},
                               {"AverageDamage", 5.0},
                               {"TotalSoldiering", QVariant()},
                               {"PriZeroAccuracyCount", QVariant()},
                               {"TotalPrimaryAccuracy", 2.0},
                               {"AveragePrimAccuracy", 0.4}});
    PlayerRecord& player = memberSlot(1, id);
    player.TotalDamage = 20;
    player.Soldiering = 30;

    EXPECT_EQ(commit().result, CommitResult::Committed);
    EXPECT_TRUE(player.Committed);
    EXPECT_TRUE(stored(id, "TotalGamesPlayed").isNull());
    EXPECT_EQ(stored(id, "TotalDamage").toInt(), 30);
    EXPECT_TRUE(stored(id, "AverageDamage").isNull());  // 30 / missing
    EXPECT_TRUE(stored(id, "TotalSoldiering").isNull());
    EXPECT_TRUE(stored(id, "AverageSoldiering").isNull());
    EXPECT_TRUE(stored(id, "PriZeroAccuracyCount").isNull());
    EXPECT_DOUBLE_EQ(stored(id, "TotalPrimaryAccuracy").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(stored(id, "AveragePrimAccuracy").toDouble(), 0.4);  // missing difference counts as 0
}

TEST_F(GameCommitTest, CommitsEachEligibleSlotOnceAndSkipsTheRest)
{
    const auto ann = addMember({});
    const auto bob = addMember({});
    slot(1).Active = true;             // a guest
    memberSlot(2, ann);
    memberSlot(3, ann);                // the same member twice: two games
    memberSlot(4, bob).Active = false; // inactive
    memberSlot(5, 999);                // no such member

    const CommitOutcome outcome = commit();
    EXPECT_EQ(outcome.result, CommitResult::Committed);
    EXPECT_EQ(outcome.cause, "");
    EXPECT_EQ(members_.lookups, (std::vector<std::int32_t>{ann, ann, 999}));
    EXPECT_EQ(stored(ann, "TotalGamesPlayed").toInt(), 2);
    EXPECT_EQ(stored(bob, "TotalGamesPlayed").toInt(), 0);
    EXPECT_TRUE(stored(bob, "LastPlayedDate").isNull());
    EXPECT_FALSE(slot(1).Committed);
    EXPECT_TRUE(slot(2).Committed);
    EXPECT_TRUE(slot(3).Committed);
    EXPECT_FALSE(slot(4).Committed);
    EXPECT_FALSE(slot(5).Committed);

    // A second run finds the committed slots, changes nobody and says so.
    members_.lookups.clear();
    EXPECT_EQ(commit().result, CommitResult::SomeAlreadyCommitted);
    EXPECT_EQ(members_.lookups, (std::vector<std::int32_t>{999}));
    EXPECT_EQ(stored(ann, "TotalGamesPlayed").toInt(), 2);
}

TEST_F(GameCommitTest, GameWithoutMembersCommitsNothing)
{
    slot(1).Active = true;
    EXPECT_EQ(commit().result, CommitResult::Committed);
    EXPECT_TRUE(members_.lookups.empty());
    EXPECT_FALSE(slot(1).Committed);
}

TEST_F(GameCommitTest, DatabaseErrorStopsAtTheSlotAndLeavesItsMemberAndMarkAlone)
{
    const auto first = addMember({});
    const auto overflowing = addMember({{"TotalGamesPlayed", 4}, {"TotalDamage", 2147483600}});
    const auto later = addMember({});
    memberSlot(1, first).TotalDamage = 10;
    memberSlot(2, overflowing).TotalDamage = 100;  // the new total does not fit the column
    memberSlot(3, later);

    const CommitOutcome outcome = commit();
    EXPECT_EQ(outcome.result, CommitResult::DatabaseError);
    EXPECT_EQ(outcome.cause, "Numeric field overflow in field 'TotalDamage'.");
    EXPECT_TRUE(slot(1).Committed);
    EXPECT_EQ(stored(first, "TotalGamesPlayed").toInt(), 1);
    EXPECT_FALSE(slot(2).Committed);
    EXPECT_EQ(stored(overflowing, "TotalGamesPlayed").toInt(), 4);
    EXPECT_EQ(stored(overflowing, "TotalDamage").toInt(), 2147483600);
    EXPECT_TRUE(stored(overflowing, "LastPlayedDate").isNull());
    EXPECT_EQ(members_.records.EditMode(), RecordSet::EditNone);
    EXPECT_FALSE(slot(3).Committed);
    EXPECT_EQ(stored(later, "TotalGamesPlayed").toInt(), 0);
}

// A file written by another program may hold text where a number belongs.
TEST_F(GameCommitTest, ValueThatIsNoNumberStopsAtTheSlotNamingTheField)
{
    const auto member = addMember({{"TotalGamesPlayed", 3}});
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "commit-writer");
        writer.setDatabaseName(members_.path());
        ASSERT_TRUE(writer.open());
        QSqlQuery query(writer);
        ASSERT_TRUE(query.exec(QString("UPDATE Members SET TotalDamage = 'lots' WHERE ContactID = %1").arg(member)));
        writer.close();
    }
    QSqlDatabase::removeDatabase("commit-writer");
    memberSlot(1, member).TotalDamage = 10;

    const CommitOutcome outcome = commit();
    EXPECT_EQ(outcome.result, CommitResult::DatabaseError);
    EXPECT_EQ(outcome.cause, "Field 'TotalDamage' holds no number.");
    EXPECT_FALSE(slot(1).Committed);
    EXPECT_EQ(stored(member, "TotalGamesPlayed").toInt(), 3);
    EXPECT_EQ(stored(member, "TotalDamage").toString(), "lots");
}

TEST_F(GameCommitTest, GameThatCannotReachTheFileStoresNothingAndMarksNoSlot)
{
    const auto first = addMember({});
    const auto second = addMember({{"TotalGamesPlayed", 2}});
    memberSlot(1, first).TotalDamage = 10;
    memberSlot(2, second).TotalDamage = 20;
    slot(3).Committed = true;

    // Another program starts reading the file once the commit is under way, and goes on reading:
    // the game's changes cannot be written to the file.
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", "commit-reader");
        reader.setDatabaseName(members_.path());
        ASSERT_TRUE(reader.open());
        QSqlQuery reading(reader);
        const auto locate = members_.locator();
        const auto locateWhileRead = [&](std::int32_t id) {
            if (!reading.isActive()) {
                EXPECT_TRUE(reader.transaction());
                EXPECT_TRUE(reading.exec("SELECT count(*) FROM Members") && reading.next());
            }
            return locate(id);
        };
        const CommitOutcome outcome = CommitGame(*players_, members_.records, locateWhileRead, kNow);
        EXPECT_EQ(outcome.result, CommitResult::DatabaseError);
        EXPECT_EQ(outcome.cause, "database is locked");
        reading.finish();
        reader.rollback();
        reader.close();
    }
    QSqlDatabase::removeDatabase("commit-reader");

    EXPECT_FALSE(slot(1).Committed);
    EXPECT_FALSE(slot(2).Committed);
    EXPECT_TRUE(slot(3).Committed);
    EXPECT_EQ(stored(first, "TotalGamesPlayed").toInt(), 0);
    EXPECT_EQ(stored(second, "TotalGamesPlayed").toInt(), 2);
    EXPECT_TRUE(stored(second, "LastPlayedDate").isNull());
}

struct FillingDiskCase {
    const char* name;
    int fillingSlot;  // the disk fills as this slot's member is looked up
};

class CommitOnAFillingDisk : public GameCommitTest, public testing::WithParamInterface<FillingDiskCase> {};

// Storing a member's row on a full disk fails, and SQLite then takes back the whole game's changes
// itself, so ending the game's change of the file fails too: the operator reads the row's cause.
TEST_P(CommitOnAFillingDisk, RowThatCannotBeStoredNamesItsCauseAndTheGameStoresNothing)
{
    SmallDisk disk(1024 * 1024);
    ASSERT_TRUE(disk.isValid());
    MemberTestDatabase members(disk.path());
    // Two rows this size never share a page, so storing the second needs room that storing the
    // first did not.
    const QByteArray photograph(3000, 'p');
    const auto first = members.addMember({{"Photograph", photograph}});
    const auto second = members.addMember({{"Photograph", photograph}, {"TotalGamesPlayed", 2}});
    memberSlot(1, first);
    memberSlot(2, second);
    slot(3).Committed = true;

    const std::int32_t fillingMember = GetParam().fillingSlot == 1 ? first : second;
    const auto locate = members.locator();
    const auto locateFillingTheDisk = [&](std::int32_t id) {
        if (id == fillingMember) {
            EXPECT_TRUE(disk.fillLeaving(0));
        }
        return locate(id);
    };
    const CommitOutcome outcome = CommitGame(*players_, members.records, locateFillingTheDisk, kNow);
    EXPECT_EQ(outcome.result, CommitResult::DatabaseError);
    EXPECT_EQ(outcome.cause, "database or disk is full");
    EXPECT_FALSE(slot(1).Committed);
    EXPECT_FALSE(slot(2).Committed);
    EXPECT_TRUE(slot(3).Committed);
    EXPECT_EQ(members.stored(first, "TotalGamesPlayed").toInt(), 0);
    EXPECT_TRUE(members.stored(first, "LastPlayedDate").isNull());
    EXPECT_EQ(members.stored(second, "TotalGamesPlayed").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommitOnAFillingDisk,
                         testing::Values(FillingDiskCase{"BeforeTheFirstMember", 1},
                                         FillingDiskCase{"BetweenTheMembers", 2}),
                         [](const testing::TestParamInfo<FillingDiskCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
