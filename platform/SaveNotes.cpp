#include "platform/SaveNotes.h"

#include "platform/AtomicFile.h"
#include "platform/SaveSteps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kListPrefix = QStringLiteral("unfinished-saves.");
const QString kRecordPrefix = QStringLiteral("committed-saves.");
const QString kSetLockName = QStringLiteral("saves.lock");
// The record's last line: a record without it was cut short before the set was complete.
const QByteArray kRecordEnd = "end\n";
constexpr int kNotesIdLength = 8;
constexpr int kNameAttempts = 16;
constexpr auto kLockRetry = std::chrono::milliseconds(5);

// Where a process runs: this machine, its boot and its process-id namespace. A process id and
// start time mean the same process only within one of them.
struct ProcessPlace {
    QString machine;
    QString boot;
    QString space;
};

QString shortHash(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

std::optional<ProcessPlace> findThisPlace()
{
    const QByteArray machine = QSysInfo::machineUniqueId() + '\n' + QSysInfo::machineHostName().toUtf8();
    const QByteArray boot = QSysInfo::bootUniqueId();
    struct stat space {};
    if (boot.isEmpty() || ::stat("/proc/self/ns/pid", &space) != 0)
        return std::nullopt;
    return ProcessPlace{shortHash(machine), shortHash(boot), QString::number(space.st_ino)};
}

const std::optional<ProcessPlace>& thisPlace()
{
    static const std::optional<ProcessPlace> place = findThisPlace();
    return place;
}

struct ProcessState {
    char state = 0;
    qulonglong startTime = 0;  // clock ticks after the boot
};

// What /proc says of the process: nothing when it cannot be read.
std::optional<ProcessState> processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks and parentheses of its own.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    constexpr int kStateField = 0;       // field 3 of the line
    constexpr int kStartTimeField = 19;  // field 22
    bool read = fields.size() > kStartTimeField && fields[kStateField].size() == 1;
    const qulonglong startTime = read ? fields[kStartTimeField].toULongLong(&read) : 0;
    if (!read)
        return std::nullopt;
    return ProcessState{fields[kStateField].at(0), startTime};
}

// "<machine>-<boot>-<namespace>-<process id>-<start time>" of this process; empty when this
// system does not tell all of them.
QString ownerTag()
{
    static pid_t taggedProcess = 0;
    static QString tag;
    const pid_t self = ::getpid();
    if (self == taggedProcess)
        return tag;
    taggedProcess = self;
    tag.clear();
    const std::optional<ProcessState> state = processState(self);
    if (thisPlace() && state)
        tag = QStringLiteral("%1-%2-%3-%4-%5")
                  .arg(thisPlace()->machine, thisPlace()->boot, thisPlace()->space)
                  .arg(self)
                  .arg(state->startTime);
    return tag;
}

const QRegularExpression& notesIdPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9]{8}(?:\\.([0-9a-f]{16})-([0-9a-f]{16})-([0-9]{1,20})-([0-9]{1,10})-([0-9]{1,20}))?$"));
    return pattern;
}

enum class Owner { Running, Ended, Unknown };

// What the notes' id tells of the process that made them.
Owner ownerOf(const QString& id)
{
    const QRegularExpressionMatch match = notesIdPattern().match(id);
    if (!match.hasMatch() || match.captured(1).isEmpty() || !thisPlace() || match.captured(1) != thisPlace()->machine)
        return Owner::Unknown;
    // This machine has started again since: every process of that boot has ended.
    if (match.captured(2) != thisPlace()->boot)
        return Owner::Ended;
    if (match.captured(3) != thisPlace()->space)
        return Owner::Unknown;
    bool valid = false;
    const qlonglong pid = match.captured(4).toLongLong(&valid);
    if (!valid || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return Owner::Unknown;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return Owner::Ended;
    const std::optional<ProcessState> state = processState(static_cast<pid_t>(pid));
    if (!state)
        return Owner::Unknown;
    // A process that has ended but is not reaped yet, or a later one under the same id.
    if (state->state == 'Z' || state->state == 'X' || QString::number(state->startTime) != match.captured(5))
        return Owner::Ended;
    return Owner::Running;
}

QString notesPath(const QString& prefix, const QString& id)
{
    return listFolder() + QLatin1Char('/') + prefix + id;
}

QString recordPath(const QString& id)
{
    return notesPath(kRecordPrefix, id);
}

// The record of the notes `id`, empty when there is none; why it could not be read.
std::optional<QString> readRecord(const QString& id, QByteArray& record)
{
    record.clear();
    const int handle = ::open(QFile::encodeName(recordPath(id)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? std::nullopt : std::optional(systemError());
    const std::optional<QString> unread = readAll(handle, record);
    ::close(handle);
    return unread;
}

}  // namespace

QString& listFolder()
{
    static QString folder;
    return folder;
}

SetLock::~SetLock()
{
    if (handle_ >= 0)
        ::close(handle_);
}

bool SetLock::take(std::chrono::milliseconds wait)
{
    // Opened for writing: on NFS an exclusive lock needs it.
    if (!held_ && handle_ < 0 && !listFolder().isEmpty())
        handle_ = ::open(QFile::encodeName(listFolder() + QLatin1Char('/') + kSetLockName).constData(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock to be had (no list folder, a read-only one, a file system without locks) the
    // set goes on as it would without.
    if (held_ || handle_ < 0) {
        held_ = true;
        return true;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (diskCalls().lock(handle_, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
            held_ = true;
            return true;
        }
        if (errno == EWOULDBLOCK && std::chrono::milliseconds(waited.elapsed()) >= wait)
            return false;
        QThread::msleep(kLockRetry.count());
    }
}

SaveNotes& SaveNotes::operator=(SaveNotes&& other) noexcept
{
    std::swap(id_, other.id_);
    std::swap(handle_, other.handle_);
    std::swap(failure_, other.failure_);
    return *this;
}

SaveNotes::~SaveNotes()
{
    if (handle_ >= 0)
        ::close(handle_);
}

SaveNotes SaveNotes::begin()
{
    SaveNotes notes;
    if (listFolder().isEmpty())
        return notes;
    const QString owner = ownerTag();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        notes.id_ = randomTail(kNotesIdLength) + (owner.isEmpty() ? QString() : QLatin1Char('.') + owner);
        notes.handle_ = ::open(QFile::encodeName(notes.listPath()).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (notes.handle_ < 0) {
            const bool taken = errno == EEXIST;
            notes.failure_ = systemError();
            if (taken)
                continue;
            return notes;
        }
        // A start may have taken the new list for an ended process's and removed it before the
        // lock: another name then. Without locks on this file system the id alone tells that this
        // process runs.
        if (diskCalls().lock(notes.handle_, LOCK_EX) != 0 || notes.isStillNamed())
            return notes;
        ::close(std::exchange(notes.handle_, -1));
    }
    notes.failure_ = QStringLiteral("No list of the save could be named in %1").arg(listFolder());
    return notes;
}

std::optional<SaveNotes> SaveNotes::takeOver(const QString& id)
{
    SaveNotes notes;
    notes.id_ = id;
    // Opened for writing: on NFS an exclusive lock needs it.
    notes.handle_ = ::open(QFile::encodeName(notes.listPath()).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (notes.handle_ < 0)
        return std::nullopt;
    const bool locked = diskCalls().lock(notes.handle_, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK)
        return std::nullopt;
    // With the lock, the id still tells a process that has made its list and not locked it yet.
    const Owner owner = ownerOf(id);
    if (owner == Owner::Running || (!locked && owner == Owner::Unknown) || !notes.isStillNamed())
        return std::nullopt;
    return notes;
}

QStringList SaveNotes::ids()
{
    QStringList ids;
    const QStringList lists = QDir(listFolder()).entryList({kListPrefix + QLatin1Char('*')},
                                                           QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString& list : lists) {
        const QString id = list.mid(kListPrefix.size());
        if (notesIdPattern().match(id).hasMatch())
            ids << id;
    }
    return ids;
}

bool SaveNotes::hasRecord(const QString& id)
{
    struct stat record {};
    return ::lstat(QFile::encodeName(recordPath(id)).constData(), &record) == 0;
}

QString SaveNotes::firstFileCommitted(const QString& id)
{
    QByteArray record;
    const QStringList names = readRecord(id, record) ? QStringList() : namesIn(record);
    const std::optional<QString> first = names.isEmpty() ? std::nullopt : targetNamedBy(names.first());
    return first.value_or(recordPath(id));
}

QString SaveNotes::listPath() const
{
    return notesPath(kListPrefix, id_);
}

void SaveNotes::list(const QStringList& temporaries)
{
    if (handle_ >= 0)
        fill(handle_, asEntries(temporaries), Sync::ToSystem);
}

std::optional<QString> SaveNotes::commit(const QStringList& temporaries)
{
    if (handle_ < 0)
        return failure_;
    const QByteArray path = QFile::encodeName(recordPath(id_));
    const int record = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (record < 0)
        return systemError();
    std::optional<QString> failure = fill(record, asEntries(temporaries) + kRecordEnd, Sync::ToDisk);
    ::close(record);
    if (!failure)
        failure = syncFolder(listFolder());
    if (failure)
        ::unlink(path.constData());
    return failure;
}

std::optional<QString> SaveNotes::settle(SetLock& setLock)
{
    QByteArray record;
    if (std::optional<QString> unread = readRecord(id_, record))
        return unread;
    const bool complete = record.endsWith(kRecordEnd)
                          && (record.size() == kRecordEnd.size() || record.at(record.size() - kRecordEnd.size() - 1) == '\0');
    if (!complete) {
        QByteArray listed;
        bool removed = !readAll(handle_, listed);
        for (const QString& temporary : namesIn(listed))
            removed = (!targetOf(temporary) || QFile::remove(temporary)) && removed;
        if (removed)
            end();
        return std::nullopt;
    }
    if (!setLock.take(std::chrono::milliseconds(0)))
        return std::nullopt;
    std::optional<QString> failure;
    QStringList placed;
    for (const QString& temporary : namesIn(record.chopped(kRecordEnd.size()))) {
        if (!QFileInfo(temporary).isAbsolute())
            continue;
        placed << temporary;
        // A temporary file that is gone has taken its file's place already.
        const std::optional<QString> target = targetOf(temporary);
        if (!target)
            continue;
        if (const std::optional<QString> refused = renameOver({*target, temporary}); refused && !failure)
            failure = causeFor(*target, *refused);
    }
    // Every folder of the set, also those whose renames an earlier try made.
    if (!failure)
        failure = syncFolders(foldersOf(placed));
    if (!failure)
        end();
    return failure;
}

void SaveNotes::end()
{
    if (handle_ < 0)
        return;
    ::unlink(QFile::encodeName(recordPath(id_)).constData());
    ::unlink(QFile::encodeName(listPath()).constData());
    ::close(std::exchange(handle_, -1));
}

bool SaveNotes::isStillNamed() const
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(handle_, &opened) == 0 && S_ISREG(opened.st_mode)
           && ::lstat(QFile::encodeName(listPath()).constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

}  // namespace AtomicFile
