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
// at all, it is the turn "saves.turn", a file made exclusively that names its holder: taken over only
// once its holder has ended, under a mark "saves.turn.ended-<holder>" that only one copy can make.
namespace AtomicFile {

class SetLock {
public:
    enum class Use { Write, Read };

    SetLock() = default;
    ~SetLock();
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

    // Takes the lock, waiting up to `wait` while another copy holds it. Nothing when the sets may go
    // on: the lock is taken, or there is none to take (no list folder; a read where nothing can write
    // the folder, a read-only file system). Else why not; nothing has changed then.
    std::optional<SetFailure> take(Use use, std::chrono::milliseconds wait);
    // Whether this process holds the lock now.
    bool isTaken() const { return flockHandle_ >= 0 || !turnClaim_.isEmpty(); }

    // Why a set or read did not go on while another copy held the lock.
    static SetFailure busy();
    // Whether the turn or marks of it are left in the list folder (a holder ended while it held it).
    static bool turnFilesLeft();
    // Removes the turn and the marks that the processes `processes` (SaveOwner.h) left, on the
    // operator's word that they run no more; why not.
    static std::optional<QString> endTurnsOf(const QStringList& processes);

private:
    // Opens saves.lock as it can be locked: its handle, or -1 where nothing can write the folder.
    std::optional<SetFailure> openLockFile(Use use, int& handle);
    std::optional<SetFailure> takeTurn(Use use, std::chrono::milliseconds wait);

    int flockHandle_ = -1;
    QString turnClaim_;  // this process's claim file while it holds the turn
};

}  // namespace AtomicFile
