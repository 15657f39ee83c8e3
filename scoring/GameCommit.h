#pragma once

#include "platform/Database.h"
#include "scoring/MemberLocator.h"
#include "scoring/PlayerTable.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Adding a scored game to the playing history of the members who played it.

enum class CommitResult {
    Committed,              // every slot with a member is committed now
    SomeAlreadyCommitted,   // some slots had been committed before this run
    DatabaseError,          // stopped at a slot whose member row could not be stored
};

struct CommitOutcome {
    CommitResult result;
    QString cause;  // with DatabaseError: what the database said of the failure
};

// Commits every active slot with a member that is not committed yet, in slot order: its member's
// row is updated and stored, and only then the slot is marked. A slot whose member is not found
// stays unmarked. A database error ends the run at once; slots handled before it keep their
// stored updates and marks. The run's updates reach the file together at its end; when that
// fails, none of them is stored, no slot of the run stays marked and the result is DatabaseError.
// The cause is the failed row's, even when the run's updates then could not reach the file either;
// without a failed row, the file's.
CommitOutcome CommitGame(PlayerTable& players, RecordSet& members, const MemberLocator& locateMember,
                         const QDateTime& now);

// Adds one game to the member row on which `members` stands, as one stored update. The cause after
// a database error; the row then keeps its stored values.
std::optional<QString> AddGameToMember(RecordSet& members, const PlayerRecord& player, const QDateTime& now);
