#pragma once

#include "platform/AtomicFile.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The lock under which the sets of one list folder are written, finished and read one at a time,
// also across running copies. It is an flock on "saves.lock" in the list folder: opened for writing
// as NFS needs, else for reading as a local file system allows, a folder of that name as a folder;
// never through a link, never waiting on a FIFO or a device. Where the file system gives no locks
// at all, it is the turn "saves.turn": a copy writes its id into its ticket
// "saves.turn.claim-<id>" and links the ticket to the turn's name, which no two copies can do at
// once. A turn whose holder has ended is removed by the one copy that links its ticket to the mark
// "saves.turn.ended-<hash of the holder's id>", and only while the turn still names that holder; a
// mark whose maker ended is removed the same way, one level up.
namespace AtomicFile {

class SetLock {
public:
    enum class Use { Write, Read };

    SetLock() = default;
    // Gives the lock back; a turn that cannot be given back is kept for this process's next take.
    ~SetLock();
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

    // Takes the lock, waiting up to `wait` while another copy holds it, or one that cannot be
    // checked from here. The processes `vouchedFor` (SaveOwner.h), which cannot be checked from
    // here, are taken as ended on the operator's word; a process that this machine shows running
    // never is. Nothing when the sets may go on: the lock is taken, or there is none to take (no
    // list folder; a read where nothing can write the folder, a read-only file system). Else why
    // not; nothing has changed then.
    std::optional<SetFailure> take(Use use, std::chrono::milliseconds wait, const QStringList& vouchedFor = {});
    // Gives the lock back; why the turn could not be given back (this process then takes it up
    // again with its next take).
    std::optional<QString> giveBack();
    // Whether this process holds the lock now.
    bool isTaken() const { return flockHandle_ >= 0 || !turnId_.isEmpty(); }

    // Why a set or read did not go on while another copy held the lock.
    static SetFailure busy();
    // Whether the turn, tickets or marks are left in the list folder (a holder ended while it held it).
    static bool turnFilesLeft();

private:
    // Opens saves.lock as it can be locked: its handle, or -1 where nothing can write the folder;
    // whether it is open for reading only.
    std::optional<SetFailure> openLockFile(Use use, int& handle, bool& readOnly);
    std::optional<SetFailure> takeTurn(Use use, std::chrono::milliseconds wait, const QStringList& vouchedFor);
    // Takes up the turn that this process could not give back, while it still names this process.
    bool takeKeptTurn();

    int flockHandle_ = -1;
    QString turnId_;  // the id of this process's ticket while it holds the turn
};

}  // namespace AtomicFile
