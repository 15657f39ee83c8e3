#include "platform/AtomicFile.h"

#include "platform/SaveNotes.h"
#include "platform/SaveSteps.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

constexpr int kNameAttempts = 16;
// How long a set waits while another copy makes one: far longer than any set takes, short enough
// that an operator is told when another copy is held up.
constexpr auto kSetWait = std::chrono::seconds(5);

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
        replacement.temporary = temporaryNameFor(replacement.target);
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

// The notes of this process's committed set that is not finished yet.
std::optional<SaveNotes>& unfinishedSet()
{
    static std::optional<SaveNotes> notes;
    return notes;
}

// Finishes this process's own committed set and those of ended processes, and removes the temporary
// files of ended processes' other saves. Why a committed set is not finished; under the set lock,
// a set that another running copy committed and has not finished is one too.
std::optional<QString> finishSets(SetLock& setLock)
{
    std::optional<QString> failure;
    QString ownSet;
    if (unfinishedSet()) {
        ownSet = unfinishedSet()->id();
        failure = unfinishedSet()->settle(setLock);
        if (!unfinishedSet()->isOpen())
            unfinishedSet().reset();
    }
    for (const QString& id : SaveNotes::ids()) {
        if (id == ownSet)
            continue;
        std::optional<QString> unfinished;
        if (std::optional<SaveNotes> ended = SaveNotes::takeOver(id))
            unfinished = ended->settle(setLock);
        else if (setLock.held() && SaveNotes::hasRecord(id))
            unfinished = causeFor(SaveNotes::firstFileCommitted(id),
                                  QStringLiteral("Another running copy of the program has not finished saving it and "
                                                 "the files saved with it"));
        if (!failure)
            failure = std::move(unfinished);
    }
    return failure;
}

// Takes the set lock for a set or a read of one; why not.
std::optional<SetFailure> takeForSet(SetLock& setLock)
{
    if (setLock.take(kSetWait))
        return std::nullopt;
    return SetFailure{causeFor(listFolder(), QStringLiteral("Another running copy of the program is still writing a set of files")),
                      true};
}

}  // namespace

DiskCalls& diskCalls()
{
    static DiskCalls calls{::fdatasync, ::fsync, std::rename, ::flock};
    return calls;
}

void keepLeftoverListIn(const QString& folder)
{
    unfinishedSet().reset();
    listFolder() = folder;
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
    SetLock setLock;
    if (std::optional<SetFailure> busy = takeForSet(setLock))
        return busy;
    if (std::optional<QString> unfinished = finishSets(setLock))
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
    const bool withRecord = !listFolder().isEmpty();
    if (!failure && withRecord) {
        // The temporary files' names reach the disk before the record that names them; those beside
        // the record go with the record's own folder sync.
        QStringList folders = foldersOf(targets);
        folders.removeAll(QFileInfo(listFolder()).absoluteFilePath());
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
    if (!failure)
        failure = syncFolders(foldersOf(targets));
    if (failure) {
        // The notes stay, held by this process, until the set is finished.
        if (withRecord)
            unfinishedSet() = std::move(notes);
        return SetFailure{*failure, true};
    }
    notes.end();
    return std::nullopt;
}

std::optional<SetFailure> readTogether(const QStringList& paths, std::vector<std::optional<QByteArray>>& contents)
{
    contents.assign(static_cast<std::size_t>(paths.size()), std::nullopt);
    SetLock setLock;
    if (std::optional<SetFailure> busy = takeForSet(setLock))
        return busy;
    if (std::optional<QString> unfinished = finishSets(setLock))
        return SetFailure{*unfinished, true};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        QFile file(paths[static_cast<qsizetype>(i)]);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray content = file.readAll();
        if (file.error() == QFileDevice::NoError)
            contents[i] = std::move(content);
    }
    return std::nullopt;
}

std::optional<QString> finishLeftovers()
{
    if (listFolder().isEmpty())
        return std::nullopt;
    // Taken only when a committed set is to be finished, and only when no other copy holds it.
    SetLock setLock;
    return finishSets(setLock);
}

}  // namespace AtomicFile
