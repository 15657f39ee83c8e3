#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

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

// Runs `save` in a child process (a copy of this one) that the system holds at the `nth` time it
// brings a file's data to the disk, as a busy disk holds it; runs `whileHeld` here meanwhile, then
// lets the child go on. Whether `save` reported success; the test fails when the child never got
// that far.
bool holdAtDiskSync(int nth, const std::function<bool()>& save, const std::function<void()>& whileHeld);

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
