#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

// A save's notes in the list folder: "unfinished-saves.<id>" lists its temporary files, and
// "committed-saves.<id>" commits them as a set once they are all written.
const QString kListPrefix = QStringLiteral("unfinished-saves.");
const QString kRecordPrefix = QStringLiteral("committed-saves.");
// The record's last line: a record without it was cut short before the set was complete.
const QByteArray kRecordEnd = "end\n";
const QString kMark = QStringLiteral(".brisquale-save-");
constexpr int kMarkTailLength = 6;
constexpr int kNotesIdLength = 8;
constexpr int kNameAttempts = 16;

QString& leftoverFolder()
{
    static QString folder;
    return folder;
}

QString randomTail(int length)
{
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tail;
    for (int i = 0; i < length; ++i)
        tail += QLatin1Char(kCharacters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kCharacters) - 1)]);
    return tail;
}

bool isTail(QStringView text, int length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
           });
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A temporary file and the file whose place it takes.
struct Replacement {
    QString target;
    QString temporary;
};

// The file that `temporary` was written for, when it is a temporary file of a save: a plain file
// (no link, no folder) given by its absolute path, whose name is its target's name and the mark.
// Whatever a list or record names, no other file is renamed or removed.
std::optional<QString> targetOf(const QString& temporary)
{
    const QFileInfo info(temporary);
    const QString name = info.fileName();
    const qsizetype markAt = name.size() - kMark.size() - kMarkTailLength;
    if (!info.isAbsolute() || markAt < 1 || QStringView(name).sliced(markAt, kMark.size()) != kMark
        || !isTail(QStringView(name).sliced(markAt + kMark.size()), kMarkTailLength) || info.isSymLink()
        || !info.isFile())
        return std::nullopt;
    return temporary.chopped(kMark.size() + kMarkTailLength);
}

// Names as the lists and records hold them: each ends in a NUL byte, the one byte that no file name
// holds, so that a name may hold a line break.
QByteArray asEntries(const QStringList& names)
{
    QByteArray entries;
    for (const QString& name : names)
        entries += QFile::encodeName(name) + '\0';
    return entries;
}

// The complete entries; one cut short by a killed run has no NUL byte and is left out.
QStringList namesIn(const QByteArray& entries)
{
    QStringList names;
    qsizetype start = 0;
    for (qsizetype end = entries.indexOf('\0'); end >= 0; end = entries.indexOf('\0', start)) {
        names << QFile::decodeName(entries.mid(start, end - start));
        start = end + 1;
    }
    return names;
}

// Writes the whole content to the open file and, when asked, brings it to the disk. A write that
// comes up short is tried again for the rest, so that a full disk is named as the cause.
std::optional<QString> fill(int handle, const QByteArray& content, Sync sync)
{
    const char* rest = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(handle, rest, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemError();
        rest += written;
        left -= written;
    }
    // The data and what reads it back (the size); the times may follow later.
    if (sync == Sync::ToDisk && diskCalls().syncData(handle) != 0)
        return systemError();
    return std::nullopt;
}

// The whole content of an open file, from its start.
std::optional<QString> readAll(int handle, QByteArray& content)
{
    content.clear();
    if (::lseek(handle, 0, SEEK_SET) != 0)
        return systemError();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(handle, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemError();
        if (got == 0)
            return std::nullopt;
        content.append(buffer, got);
    }
}

// Brings the names in a folder (renames, new and removed files) to the disk.
std::optional<QString> syncFolder(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return systemError();
    const bool synced = diskCalls().syncFolder(handle) == 0;
    const std::optional<QString> failure = synced ? std::nullopt : std::optional(systemError());
    ::close(handle);
    return failure;
}

// Syncs every folder; the first failure.
std::optional<QString> syncFolders(const QStringList& folders)
{
    std::optional<QString> failure;
    for (const QString& folder : folders) {
        std::optional<QString> failed = syncFolder(folder);
        if (!failure)
            failure = std::move(failed);
    }
    return failure;
}

QStringList foldersOf(const QStringList& files)
{
    QStringList folders;
    for (const QString& file : files)
        folders << QFileInfo(file).absolutePath();
    folders.removeDuplicates();
    return folders;
}

// Why the temporary file could not take its target's place.
std::optional<QString> renameOver(const Replacement& replacement)
{
    const QByteArray from = QFile::encodeName(replacement.temporary);
    const QByteArray to = QFile::encodeName(replacement.target);
    if (diskCalls().rename(from.constData(), to.constData()) == 0)
        return std::nullopt;
    return systemError();
}

// The cause, naming the file that it concerns.
QString causeFor(const QString& path, const QString& cause)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), cause);
}

// The file that a save of `path` replaces, and a free name beside it for the temporary file.
std::optional<QString> plan(const QString& path, Replacement& replacement)
{
    const QFileInfo info(path);
    replacement.target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const QFileInfo target(replacement.target);
    if (target.isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    // A write-protected file stays as it is, though its folder would let a new file take its place.
    // Asked as the process acts (AT_EACCESS), not as its real user: root's overrides count only
    // where they are in effect.
    if (target.isFile()
        && ::faccessat(AT_FDCWD, QFile::encodeName(replacement.target).constData(), W_OK, AT_EACCESS) != 0)
        return systemError();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        replacement.temporary = replacement.target + kMark + randomTail(kMarkTailLength);
        if (!QFileInfo::exists(replacement.temporary))
            return std::nullopt;
    }
    return QStringLiteral("No temporary file could be named beside %1").arg(replacement.target);
}

// Creates the temporary file with the content and the permissions of its target when that exists;
// on failure the temporary file is gone again.
std::optional<QString> writeTemporary(const Replacement& replacement, const QByteArray& content, Sync sync)
{
    QFile file(replacement.temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.errorString();
    if (QFileInfo::exists(replacement.target))
        file.setPermissions(QFile::permissions(replacement.target));
    const std::optional<QString> failure = fill(file.handle(), content, sync);
    file.close();
    if (failure)
        file.remove();
    return failure;
}

// The notes of one save: its list, locked for as long as the process that saves lives, and its
// record. Another process takes them over only once the lock is free, that is once their process
// has ended (killed, crashed, powered off).
class SaveNotes {
public:
    SaveNotes() = default;
    SaveNotes(SaveNotes&& other) noexcept { *this = std::move(other); }
    SaveNotes& operator=(SaveNotes&& other) noexcept
    {
        std::swap(id_, other.id_);
        std::swap(handle_, other.handle_);
        std::swap(failure_, other.failure_);
        return *this;
    }
    SaveNotes(const SaveNotes&) = delete;
    SaveNotes& operator=(const SaveNotes&) = delete;
    ~SaveNotes()
    {
        if (handle_ >= 0)
            ::close(handle_);
    }

    // New notes of this process; without a list folder, or when none can be made, the save goes on
    // without (a set then fails at its commit).
    static SaveNotes begin()
    {
        SaveNotes notes;
        if (leftoverFolder().isEmpty())
            return notes;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            notes.id_ = randomTail(kNotesIdLength);
            notes.handle_ = ::open(QFile::encodeName(notes.listPath()).constData(),
                                   O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (notes.handle_ < 0) {
                const bool taken = errno == EEXIST;
                notes.failure_ = systemError();
                if (taken)
                    continue;
                return notes;
            }
            // A start may have taken the new list for an ended process's and removed it before the
            // lock: another name then. Without locks on this file system the list goes unlocked.
            if (::flock(notes.handle_, LOCK_EX) != 0 || notes.isStillNamed())
                return notes;
            ::close(std::exchange(notes.handle_, -1));
        }
        notes.failure_ = QStringLiteral("No list of the save could be named in %1").arg(leftoverFolder());
        return notes;
    }

    // The notes `id` in the list folder when their process has ended; nothing while it lives, or
    // when that cannot be told.
    static std::optional<SaveNotes> takeOver(const QString& id)
    {
        SaveNotes notes;
        notes.id_ = id;
        notes.handle_ = ::open(QFile::encodeName(notes.listPath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (notes.handle_ < 0 || ::flock(notes.handle_, LOCK_EX | LOCK_NB) != 0 || !notes.isStillNamed())
            return std::nullopt;
        return notes;
    }

    void list(const QStringList& temporaries)
    {
        if (handle_ >= 0)
            fill(handle_, asEntries(temporaries), Sync::ToSystem);
    }

    // Writes the record of a set whose temporary files are all written, and brings it to the disk.
    std::optional<QString> commit(const QStringList& temporaries)
    {
        if (handle_ < 0)
            return failure_;
        const QByteArray path = QFile::encodeName(recordPath());
        const int record = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (record < 0)
            return systemError();
        std::optional<QString> failure = fill(record, asEntries(temporaries) + kRecordEnd, Sync::ToDisk);
        ::close(record);
        if (!failure)
            failure = syncFolder(leftoverFolder());
        if (failure)
            ::unlink(path.constData());
        return failure;
    }

    // Finishes the set that a complete record commits, or else removes the listed temporary files;
    // then the notes go. What cannot be done yet stays for a later try. Why a set that may be
    // committed is not finished: a record that cannot be read counts as one.
    std::optional<QString> settle()
    {
        QByteArray record;
        const int recordHandle = ::open(QFile::encodeName(recordPath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (recordHandle < 0 && errno != ENOENT)
            return systemError();
        if (recordHandle >= 0) {
            const std::optional<QString> unread = readAll(recordHandle, record);
            ::close(recordHandle);
            if (unread)
                return unread;
        }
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
        std::optional<QString> failure;
        QStringList renamed;
        for (const QString& temporary : namesIn(record.chopped(kRecordEnd.size()))) {
            // A temporary file that is gone has taken its file's place already.
            const std::optional<QString> target = targetOf(temporary);
            if (!target)
                continue;
            if (const std::optional<QString> refused = renameOver({*target, temporary}); !refused)
                renamed << *target;
            else if (!failure)
                failure = causeFor(*target, *refused);
        }
        syncFolders(foldersOf(renamed));
        if (!failure)
            end();
        return failure;
    }

    // The save is over: its notes go.
    void end()
    {
        if (handle_ < 0)
            return;
        ::unlink(QFile::encodeName(recordPath()).constData());
        ::unlink(QFile::encodeName(listPath()).constData());
        ::close(std::exchange(handle_, -1));
    }

private:
    QString listPath() const { return leftoverFolder() + QLatin1Char('/') + kListPrefix + id_; }
    QString recordPath() const { return leftoverFolder() + QLatin1Char('/') + kRecordPrefix + id_; }

    // The open list is the plain file that its name gives, not one removed or replaced since.
    bool isStillNamed() const
    {
        struct stat opened {};
        struct stat named {};
        return ::fstat(handle_, &opened) == 0 && S_ISREG(opened.st_mode)
               && ::lstat(QFile::encodeName(listPath()).constData(), &named) == 0 && opened.st_dev == named.st_dev
               && opened.st_ino == named.st_ino;
    }

    QString id_;
    int handle_ = -1;
    QString failure_;  // why no notes could be made
};

// The notes of this process's committed set that is not in place whole yet.
std::optional<SaveNotes>& unfinishedSet()
{
    static std::optional<SaveNotes> notes;
    return notes;
}

}  // namespace

DiskCalls& diskCalls()
{
    static DiskCalls calls{::fdatasync, ::fsync, std::rename};
    return calls;
}

void keepLeftoverListIn(const QString& folder)
{
    unfinishedSet().reset();
    leftoverFolder() = folder;
}

std::optional<QString> write(const QString& path, const QByteArray& content, Sync sync)
{
    Replacement replacement;
    if (std::optional<QString> failure = plan(path, replacement))
        return failure;
    SaveNotes notes = SaveNotes::begin();
    notes.list({replacement.temporary});
    std::optional<QString> failure = writeTemporary(replacement, content, sync);
    if (!failure) {
        failure = renameOver(replacement);
        if (failure)
            QFile::remove(replacement.temporary);
    }
    notes.end();
    if (!failure && sync == Sync::ToDisk)
        failure = syncFolder(QFileInfo(replacement.target).absolutePath());
    return failure;
}

std::optional<SetFailure> writeTogether(const std::vector<Content>& files)
{
    if (std::optional<QString> unfinished = finishLeftovers())
        return SetFailure{*unfinished, true};
    std::vector<Replacement> set(files.size());
    QStringList temporaries;
    QStringList targets;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::optional<QString> failure = plan(files[i].path, set[i]))
            return SetFailure{*failure};
        temporaries << set[i].temporary;
        targets << set[i].target;
    }
    SaveNotes notes = SaveNotes::begin();
    notes.list(temporaries);
    std::optional<QString> failure;
    std::size_t written = 0;
    while (written < files.size() && !(failure = writeTemporary(set[written], files[written].content, Sync::ToDisk)))
        ++written;
    const bool withRecord = !leftoverFolder().isEmpty();
    if (!failure && withRecord) {
        // The temporary files' names reach the disk before the record that names them; those beside
        // the record go with the record's own folder sync.
        QStringList folders = foldersOf(targets);
        folders.removeAll(QFileInfo(leftoverFolder()).absoluteFilePath());
        failure = syncFolders(folders);
        if (!failure)
            failure = notes.commit(temporaries);
    }
    if (failure) {
        // A temporary file that failed is gone already; those written before it go now.
        for (std::size_t i = 0; i < written; ++i)
            QFile::remove(set[i].temporary);
        notes.end();
        return SetFailure{*failure};
    }

    for (const Replacement& replacement : set) {
        if (const std::optional<QString> refused = renameOver(replacement); refused && !failure)
            failure = causeFor(replacement.target, *refused);
    }
    if (failure) {
        // The notes stay, held by this process, until the set is finished.
        if (withRecord)
            unfinishedSet() = std::move(notes);
        return SetFailure{*failure, true};
    }
    failure = syncFolders(foldersOf(targets));
    notes.end();
    if (failure)
        return SetFailure{*failure};
    return std::nullopt;
}

std::optional<QString> finishLeftovers()
{
    if (leftoverFolder().isEmpty())
        return std::nullopt;
    std::optional<QString> failure;
    if (unfinishedSet()) {
        failure = unfinishedSet()->settle();
        if (!failure)
            unfinishedSet().reset();
    }
    const QStringList lists = QDir(leftoverFolder())
                                  .entryList({kListPrefix + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString& list : lists) {
        const QString id = list.mid(kListPrefix.size());
        if (!isTail(id, kNotesIdLength))
            continue;
        if (std::optional<SaveNotes> ended = SaveNotes::takeOver(id)) {
            std::optional<QString> unfinished = ended->settle();
            if (!failure)
                failure = std::move(unfinished);
        }
    }
    return failure;
}

}  // namespace AtomicFile
