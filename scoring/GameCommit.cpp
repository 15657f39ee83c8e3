#include "scoring/GameCommit.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

// A stored number; nothing for a field without a value. Arithmetic with a missing operand gives
// a missing result.
using Stored = std::optional<double>;

Stored operator+(Stored a, Stored b)
{
    return a && b ? Stored(*a + *b) : std::nullopt;
}

Stored operator-(Stored a, Stored b)
{
    return a && b ? Stored(*a - *b) : std::nullopt;
}

Stored operator/(Stored a, Stored b)
{
    return a && b ? Stored(*a / *b) : std::nullopt;
}

// To 2 decimal places, a tie going to the even last digit.
Stored roundToCents(Stored value)
{
    return value ? Stored(std::nearbyint(*value * 100) / 100) : std::nullopt;
}

struct DatabaseFailure {
    QString cause;
};

// The member row being edited: every value written is read back as its column stored it, so the
// fields computed from it use the stored value.
class MemberEdit {
public:
    explicit MemberEdit(RecordSet& members) : members_(members) {}

    Stored get(const QString& field) const
    {
        const QVariant value = members_.value(field);
        if (!members_.lastError().isEmpty())
            throw DatabaseFailure{members_.lastError()};
        if (value.isNull())
            return std::nullopt;
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        if (!isNumber)
            throw DatabaseFailure{QStringLiteral("Field '%1' holds no number.").arg(field)};
        return number;
    }

    Stored put(const QString& field, Stored value)
    {
        write(field, value ? QVariant(*value) : QVariant());
        return get(field);
    }

    void write(const QString& field, const QVariant& value)
    {
        if (!members_.setValue(field, value))
            throw DatabaseFailure{members_.lastError()};
    }

private:
    RecordSet& members_;
};

}  // namespace

std::optional<QString> AddGameToMember(RecordSet& members, const PlayerRecord& player, const QDateTime& now)
{
    if (!members.Edit())
        return members.lastError();
    try {
        MemberEdit row(members);
        const Stored games = row.put(QStringLiteral("TotalGamesPlayed"), row.get(QStringLiteral("TotalGamesPlayed")) + 1);
        row.write(QStringLiteral("LastPlayedDate"), now);
        const Stored damage =
            row.put(QStringLiteral("TotalDamage"), row.get(QStringLiteral("TotalDamage")) + player.TotalDamage);
        row.put(QStringLiteral("AverageDamage"), roundToCents(damage / games));
        const Stored soldiering =
            row.put(QStringLiteral("TotalSoldiering"), row.get(QStringLiteral("TotalSoldiering")) + player.Soldiering);
        row.put(QStringLiteral("AverageSoldiering"), roundToCents(soldiering / games));
        Stored zeroAccuracyGames = row.get(QStringLiteral("PriZeroAccuracyCount"));
        if (player.Accuracy == 0)
            zeroAccuracyGames = row.put(QStringLiteral("PriZeroAccuracyCount"), zeroAccuracyGames + 1);
        const Stored accuracy = row.put(QStringLiteral("TotalPrimaryAccuracy"),
                                        row.get(QStringLiteral("TotalPrimaryAccuracy")) + static_cast<double>(player.Accuracy));
        const Stored gamesWithAccuracy = games - zeroAccuracyGames;
        if (gamesWithAccuracy.value_or(0) != 0)
            row.put(QStringLiteral("AveragePrimAccuracy"), accuracy / gamesWithAccuracy);
        row.put(QStringLiteral("AverageSecAccuracy"), 0.0);
    } catch (const DatabaseFailure& failure) {
        members.CancelUpdate();
        return failure.cause;
    }
    if (!members.Update()) {
        const QString cause = members.lastError();
        members.CancelUpdate();
        return cause;
    }
    return std::nullopt;
}

CommitOutcome CommitGame(PlayerTable& players, RecordSet& members, const MemberLocator& locateMember,
                         const QDateTime& now)
{
    // One change of the file for the whole game: one write to the disk instead of one per member.
    WriteBatch batch(members);
    std::vector<PlayerRecord*> markedNow;
    const auto finish = [&](CommitOutcome outcome) {
        if (batch.commit())
            return outcome;
        // Nothing of this run was stored, so no slot of it counts as committed.
        for (PlayerRecord* player : markedNow)
            player->Committed = false;
        // A failed row may be what made the commit fail (SQLite takes the whole batch back after
        // some failures), so its cause is the one that tells the operator what went wrong.
        if (outcome.result == CommitResult::DatabaseError)
            return outcome;
        return CommitOutcome{CommitResult::DatabaseError, batch.lastError()};
    };

    bool alreadyCommitted = false;
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerRecord& player = players[static_cast<std::size_t>(slot)];
        if (player.Committed) {
            alreadyCommitted = true;
            continue;
        }
        if (player.MemberIndex == 0 || !player.Active || !locateMember(player.MemberIndex))
            continue;
        if (const auto cause = AddGameToMember(members, player, now))
            return finish({CommitResult::DatabaseError, *cause});
        player.Committed = true;
        markedNow.push_back(&player);
    }
    return finish({alreadyCommitted ? CommitResult::SomeAlreadyCommitted : CommitResult::Committed, {}});
}
