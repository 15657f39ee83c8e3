#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <sys/types.h>

// The files in a list folder of the saves, but for the lock under which sets are made, which stays
// there for good.
QStringList leftBehindIn(const QString& listFolder);

// Disks as users' machines treat the program: small ones that fill up, ones mounted read-only, and
// access rules that hold even for root. The disks are tmpfs mounts, which need root (as the tests
// and CI run); isValid() says whether the mount could be made.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isValid() const { return mounted_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Takes up the free space with a filler file until at most `room` bytes are left.
    bool fillLeaving(qint64 room);
    // Gives the filler's space back.
    void emptyFiller();
    // Remounts the disk read-only: every write below it fails with "Read-only file system".
    bool makeReadOnly();

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};

// While it lives, the calling thread is held to the files' access rules even when it runs as root
// (it gives up the capabilities that override them, and takes them back at the end).
class FileAccessRulesApply {
public:
    FileAccessRulesApply();
    ~FileAccessRulesApply();
    FileAccessRulesApply(const FileAccessRulesApply&) = delete;
    FileAccessRulesApply& operator=(const FileAccessRulesApply&) = delete;

private:
    bool dropped_ = false;
};

// Runs `writeForever` in a child process (a copy of this one) and kills it with SIGKILL at a random
// moment within its first `withinMicroseconds`; `rounds` times, calling `afterKill` with the round's
// number after each kill. `writeForever` must not return.
void killWhileWriting(const std::function<void()>& writeForever, int rounds, int withinMicroseconds,
                      const std::function<void(int round)>& afterKill);

// Runs `write` in a child process (a copy of this one) that the system stops with SIGXFSZ as soon as
// a write takes a file past `fileSizeLimit` bytes, as a kill at that moment would; the test fails
// when the child is not stopped so.
void stopPartWayThroughWrite(const std::function<void()>& write, qint64 fileSizeLimit);

// Work run in a child process (a copy of this one) that stops where it is held, as a busy disk or
// a waiting program holds it, until the test lets it go on or kills it there.
class HeldChild {
public:
    // Where a save's child holds: at the `nth` time it brings a file's data to the disk, at its
    // `nth` rename, at the `nth` time it finds the lock of the sets (or, where no lock works,
    // their turn) held by another process, or, where no lock works, just before the `nth` time it
    // makes the mark under which it takes over a turn (or a mark) from a holder that has ended.
    enum class Step { SyncData, Rename, SetLockHeldElsewhere, TurnTakeOver };

    // Starts `work` and waits until the child holds or ends.
    explicit HeldChild(const std::function<bool()>& work);
    // Starts `save`, held at the `nth` `step`.
    HeldChild(Step step, int nth, const std::function<bool()>& save);
    // A child still held is killed.
    ~HeldChild();
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    // In the child: holds it here.
    static void holdHere();

    // Whether the child is held now (it has not ended).
    bool isHeld() const { return held_; }
    // Lets the child go on to its end, holding it again wherever it holds; whether its work
    // reported success.
    bool letGo();
    // Kills the child where it is held, as a crash or a power cut ends a program.
    void kill();

private:
    void waitUntilHeldOrEnded();

    pid_t child_ = -1;
    bool held_ = false;
    bool succeeded_ = false;
};

// Runs `save` in a child process held at the `nth` time it brings a file's data to the disk; runs
// `whileHeld` here meanwhile, then lets the child go on. Whether `save` reported success; the test
// fails when the child never got that far.
bool holdAtDiskSync(int nth, const std::function<bool()>& save, const std::function<void()>& whileHeld);

// While it lives, the saves' locks behave as on another file system, in this process and in the
// children it starts meanwhile: on NFS, whose client takes an exclusive lock only through a
// descriptor open for writing (EBADF otherwise), or where the server has no lock manager (every
// lock fails with ENOLCK).
class FileLocksAs {
public:
    enum class System { Nfs, WithoutLockManager };
    explicit FileLocksAs(System system);
    ~FileLocksAs();
    FileLocksAs(const FileLocksAs&) = delete;
    FileLocksAs& operator=(const FileLocksAs&) = delete;

private:
    int (*system_)(int, int);
};

// While it lives, the saves' calls to the disk go through it: each is noted in calls() by its kind
// ("sync data", "sync folder", "rename"), and those the test chooses fail with a system error, as on
// a disk that refuses them. Only one may live at a time.
class DiskCallsWatched {
public:
    DiskCallsWatched();
    ~DiskCallsWatched();
    DiskCallsWatched(const DiskCallsWatched&) = delete;
    DiskCallsWatched& operator=(const DiskCallsWatched&) = delete;

    QStringList calls() const;
    void forgetCalls();
    // Renames onto `target` fail with `error`; an empty target lets them go through again.
    void refuseRenamesOnto(const QString& target, int error);
    // Syncs of a folder fail with `error` once `passing` more went through; error 0 lets them all go
    // through again.
    void failFolderSyncs(int error, int passing = 0);
};
