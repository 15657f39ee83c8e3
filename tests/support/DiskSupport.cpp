#include "tests/support/DiskSupport.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

const QString kFillerName = QStringLiteral(".filler");

// In a held child: the calls that its held step goes on to, and how many of that step pass first.
AtomicFile::DiskCalls callsAfterHold;
int stepsBeforeHold = 0;

void holdAtTheNthStep()
{
    if (--stepsBeforeHold == 0)
        HeldChild::holdHere();
}

int syncDataOrHold(int handle)
{
    holdAtTheNthStep();
    return callsAfterHold.syncData(handle);
}

int renameOrHold(const char* from, const char* to)
{
    holdAtTheNthStep();
    return callsAfterHold.rename(from, to);
}

const QString kSetLockName = QStringLiteral("saves.lock");
const QString kSetTurnName = QStringLiteral("saves.turn");

// The name of the file open as `handle`.
QString fileNameOf(int handle)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(handle))).fileName();
}

int lockOrHoldWhenSetsAreLockedElsewhere(int handle, int operation)
{
    const int locked = callsAfterHold.lock(handle, operation);
    const int error = errno;
    if (locked != 0 && error == EWOULDBLOCK && fileNameOf(handle) == kSetLockName)
        holdAtTheNthStep();
    errno = error;
    return locked;
}

int linkOrHoldWhenTheTurnIsTakenElsewhere(const char* from, const char* to)
{
    const int linked = callsAfterHold.link(from, to);
    const int error = errno;
    if (linked != 0 && error == EEXIST && QFileInfo(QFile::decodeName(to)).fileName() == kSetTurnName)
        holdAtTheNthStep();
    errno = error;
    return linked;
}

int linkOrHoldBeforeATakeOver(const char* from, const char* to)
{
    if (QFileInfo(QFile::decodeName(to)).fileName().startsWith(kSetTurnName + QStringLiteral(".ended-")))
        holdAtTheNthStep();
    return callsAfterHold.link(from, to);
}

int lockAsOnNfs(int handle, int operation)
{
    if ((operation & LOCK_EX) && (::fcntl(handle, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(handle, operation);
}

int lockWithoutLockManager(int, int)
{
    errno = ENOLCK;
    return -1;
}

struct WatchedDisk {
    AtomicFile::DiskCalls system;
    QStringList calls;
    QByteArray refusedTarget;
    int renameError = 0;
    int folderSyncError = 0;
    int folderSyncsPassing = 0;  // before the failing ones
};

WatchedDisk& watchedDisk()
{
    static WatchedDisk disk;
    return disk;
}

int watchedSyncData(int handle)
{
    watchedDisk().calls << QStringLiteral("sync data");
    return watchedDisk().system.syncData(handle);
}

int watchedSyncFolder(int handle)
{
    watchedDisk().calls << QStringLiteral("sync folder");
    if (watchedDisk().folderSyncError != 0 && watchedDisk().folderSyncsPassing-- <= 0) {
        errno = watchedDisk().folderSyncError;
        return -1;
    }
    return watchedDisk().system.syncFolder(handle);
}

int watchedRename(const char* from, const char* to)
{
    watchedDisk().calls << QStringLiteral("rename");
    if (!watchedDisk().refusedTarget.isEmpty() && watchedDisk().refusedTarget == to) {
        errno = watchedDisk().renameError;
        return -1;
    }
    return watchedDisk().system.rename(from, to);
}

constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

// Capabilities are a thread's own: the raw calls change only the calling thread's.
bool readCapabilities(Capabilities& capabilities)
{
    return ::syscall(SYS_capget, &capabilities.header, capabilities.data) == 0;
}

bool writeCapabilities(Capabilities& capabilities)
{
    return ::syscall(SYS_capset, &capabilities.header, capabilities.data) == 0;
}

bool setOverrides(bool on)
{
    Capabilities capabilities;
    if (!readCapabilities(capabilities))
        return false;
    bool changed = false;
    for (unsigned capability : kOverrides) {
        __u32& effective = capabilities.data[capability / 32].effective;
        const __u32 bit = 1u << (capability % 32);
        const bool permitted = capabilities.data[capability / 32].permitted & bit;
        if (!permitted || static_cast<bool>(effective & bit) == on)
            continue;
        effective = on ? (effective | bit) : (effective & ~bit);
        changed = true;
    }
    return changed && writeCapabilities(capabilities);
}

}  // namespace

QStringList leftBehindIn(const QString& listFolder)
{
    QStringList files = QDir(listFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeOne(kSetLockName);
    return files;
}

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!folder_.isValid())
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fillLeaving(qint64 room)
{
    QFile filler(filePath(kFillerName));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // Ever smaller pieces, until not even the smallest fits.
    for (qint64 piece = 1 << 20; piece >= 512; piece /= 2) {
        const QByteArray bytes(piece, 'f');
        while (filler.write(bytes) == piece) {
        }
        // A short write left part of the piece on the disk; the smaller pieces fill the rest.
    }
    filler.close();
    const qint64 used = QFile(filePath(kFillerName)).size();
    // Then gives back what the caller wants free.
    return room <= 0 || QFile::resize(filePath(kFillerName), qMax<qint64>(0, used - room));
}

void SmallDisk::emptyFiller()
{
    QFile::remove(filePath(kFillerName));
}

bool SmallDisk::makeReadOnly()
{
    return mounted_
           && ::mount(nullptr, QFile::encodeName(folder_.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                      nullptr) == 0;
}

FileAccessRulesApply::FileAccessRulesApply()
    : dropped_(setOverrides(false))
{
}

FileAccessRulesApply::~FileAccessRulesApply()
{
    if (dropped_)
        setOverrides(true);
}

void killWhileWriting(const std::function<void()>& writeForever, int rounds, int withinMicroseconds,
                      const std::function<void(int round)>& afterKill)
{
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            writeForever();
            std::_Exit(0);
        }
        if (child < 0)
            return;
        ::usleep(static_cast<useconds_t>(QRandomGenerator::global()->bounded(withinMicroseconds)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        afterKill(round);
    }
}

void stopPartWayThroughWrite(const std::function<void()>& write, qint64 fileSizeLimit)
{
    const auto writeUnderTheLimit = [&write, fileSizeLimit] {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        write();
        std::_Exit(0);
    };
    EXPECT_EXIT(writeUnderTheLimit(), testing::KilledBySignal(SIGXFSZ), "");
}

HeldChild::HeldChild(const std::function<bool()>& work)
{
    child_ = ::fork();
    if (child_ == 0)
        std::_Exit(work() ? 0 : 1);
    if (child_ < 0) {
        ADD_FAILURE() << "no child process";
        return;
    }
    waitUntilHeldOrEnded();
}

HeldChild::HeldChild(Step step, int nth, const std::function<bool()>& save)
    : HeldChild([step, nth, &save] {
          stepsBeforeHold = nth;
          callsAfterHold = AtomicFile::diskCalls();
          AtomicFile::DiskCalls& calls = AtomicFile::diskCalls();
          switch (step) {
          case Step::SyncData:
              calls.syncData = syncDataOrHold;
              break;
          case Step::Rename:
              calls.rename = renameOrHold;
              break;
          case Step::SetLockHeldElsewhere:
              calls.lock = lockOrHoldWhenSetsAreLockedElsewhere;
              calls.link = linkOrHoldWhenTheTurnIsTakenElsewhere;
              break;
          case Step::TurnTakeOver:
              calls.link = linkOrHoldBeforeATakeOver;
              break;
          }
          return save();
      })
{
}

HeldChild::~HeldChild()
{
    if (held_)
        kill();
}

void HeldChild::holdHere()
{
    ::raise(SIGSTOP);
}

void HeldChild::waitUntilHeldOrEnded()
{
    int status = 0;
    while (::waitpid(child_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    held_ = WIFSTOPPED(status);
    succeeded_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HeldChild::letGo()
{
    while (held_) {
        ::kill(child_, SIGCONT);
        waitUntilHeldOrEnded();
    }
    return succeeded_;
}

void HeldChild::kill()
{
    if (!held_)
        return;
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    held_ = false;
}

bool holdAtDiskSync(int nth, const std::function<bool()>& save, const std::function<void()>& whileHeld)
{
    HeldChild held(HeldChild::Step::SyncData, nth, save);
    if (!held.isHeld()) {
        ADD_FAILURE() << "the save ended before its disk sync " << nth;
        return false;
    }
    whileHeld();
    return held.letGo();
}

FileLocksAs::FileLocksAs(System system)
    : system_(AtomicFile::diskCalls().lock)
{
    AtomicFile::diskCalls().lock = system == System::Nfs ? lockAsOnNfs : lockWithoutLockManager;
}

FileLocksAs::~FileLocksAs()
{
    AtomicFile::diskCalls().lock = system_;
}

DiskCallsWatched::DiskCallsWatched()
{
    watchedDisk() = WatchedDisk{AtomicFile::diskCalls(), {}, {}, 0, 0, 0};
    AtomicFile::diskCalls() = {watchedSyncData, watchedSyncFolder, watchedRename, watchedDisk().system.lock,
                               watchedDisk().system.link, watchedDisk().system.giveBackTurn};
}

DiskCallsWatched::~DiskCallsWatched()
{
    AtomicFile::diskCalls() = watchedDisk().system;
}

QStringList DiskCallsWatched::calls() const
{
    return watchedDisk().calls;
}

void DiskCallsWatched::forgetCalls()
{
    watchedDisk().calls.clear();
}

void DiskCallsWatched::refuseRenamesOnto(const QString& target, int error)
{
    watchedDisk().refusedTarget = QFile::encodeName(target);
    watchedDisk().renameError = error;
}

void DiskCallsWatched::failFolderSyncs(int error, int passing)
{
    watchedDisk().folderSyncError = error;
    watchedDisk().folderSyncsPassing = passing;
}
