#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>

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
