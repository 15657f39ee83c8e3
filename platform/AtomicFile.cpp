#include "platform/AtomicFile.h"

#include "platform/SaveNotes.h"
#include "platform/SaveOwner.h"
#include "platform/SaveSteps.h"
#include "platform/SetLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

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
        return systemError(EISDIR);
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

std::optional<SetFailure> asUnfinished(std::optional<QString> cause)
{
    return cause ? std::optional(SetFailure{std::move(*cause), SetFailure::Kind::Unfinished, {}}) : std::nullopt;
}

// Why the committed set of the notes `id` of another process cannot be finished now.
SetFailure heldBack(const QString& id, const NotesTakeover& takeover)
{
    switch (takeover.state) {
    case NotesTakeover::State::Unopenable:
        return {takeover.cause, SetFailure::Kind::Unfinished, {}};
    case NotesTakeover::State::Unknown: {
        const QString firstFile = SaveNotes::firstFileCommitted(id);
        const QString saved = QStringLiteral("Saved by %1, which cannot be checked from here (its notes: %2)")
                                  .arg(takeover.cause, QDir::toNativeSeparators(SaveNotes::listPathOf(id)));
        SetFailure failure(causeFor(firstFile, saved), SetFailure::Kind::OwnerUnknown, {processOf(id)});
        failure.finishedOnTheirWord << firstFile;
        return failure;
    }
    default:
        return {causeFor(SaveNotes::firstFileCommitted(id),
                         QStringLiteral("Another running copy of the program has not finished saving it and the files "
                                        "saved with it")),
                SetFailure::Kind::Unfinished,
                {}};
    }
}

// Finishes this process's own committed set and those of ended processes (and, on the operator's
// word, of the processes `vouchedFor`), and removes the temporary files of ended processes' other
// saves, of the notes `ids` in the list folder. Committed sets are finished and judged only under
// the lock of the sets: `unlocked` says why it is not held, and they wait then. Why a committed set
// is not finished.
std::optional<SetFailure> finishSets(const SetFailure* unlocked, const QStringList& ids, const QStringList& vouchedFor = {})
{
    if (listFolder().isEmpty())
        return std::nullopt;
    std::optional<SetFailure> failure;
    const auto keep = [&failure](std::optional<SetFailure> another) {
        if (!failure)
            failure = std::move(another);
    };
    QString ownSet;
    if (unfinishedSet()) {
        ownSet = unfinishedSet()->id();
        if (unlocked) {
            keep(*unlocked);
        } else {
            keep(asUnfinished(unfinishedSet()->settle()));
            if (!unfinishedSet()->isOpen())
                unfinishedSet().reset();
        }
    }
    for (const QString& id : ids) {
        if (id == ownSet)
            continue;
        const bool committed = SaveNotes::hasRecord(id);
        if (committed && unlocked) {
            keep(*unlocked);
            continue;
        }
        NotesTakeover takeover = SaveNotes::takeOver(id, vouchedFor);
        if (takeover.state == NotesTakeover::State::Taken)
            keep(asUnfinished(takeover.notes->settle()));
        else if (committed && takeover.state != NotesTakeover::State::Gone)
            keep(heldBack(id, takeover));
    }
    return failure;
}

// What a set or read `done` under the lock comes to once the lock is given back: a turn that could
// not be given back is said too.
std::optional<SetFailure> givenBack(SetLock& setLock, std::optional<SetFailure> done)
{
    const std::optional<QString> kept = setLock.giveBack();
    if (!kept)
        return done;
    if (!done)
        return SetFailure{*kept, SetFailure::Kind::TurnKept, {}};
    done->cause += QLatin1Char('\n') + *kept;
    return done;
}

// The content of a file as a read of a set takes it: a plain file, also through a link, read
// without waiting on a FIFO or a device; nothing when it is absent or cannot be read.
std::optional<QByteArray> readContent(const QString& path)
{
    PlainFile file = readPlain(path, Links::Followed);
    return file.failure.isEmpty() ? std::optional(std::move(file.content)) : std::nullopt;
}

}  // namespace

DiskCalls& diskCalls()
{
    static DiskCalls calls{::fdatasync, ::fsync, std::rename, ::flock, ::link, ::unlink};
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

// Writes the set, under the lock of the sets.
std::optional<SetFailure> writeLocked(const std::vector<Content>& files)
{
    if (std::optional<SetFailure> unfinished = finishSets(nullptr, SaveNotes::ids()))
        return unfinished;
    std::vector<Replacement> set(files.size());
    QStringList temporaries;
    QStringList targets;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::optional<QString> failure = plan(files[i].path, set[i]))
            return SetFailure{*failure, SetFailure::Kind::Refused, {}};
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
        const QString recordFolder = QFileInfo(listFolder()).absoluteFilePath();
        QStringList awayFromRecord;
        for (const QString& target : targets) {
            if (QFileInfo(target).absolutePath() != recordFolder)
                awayFromRecord << target;
        }
        failure = syncFoldersOf(awayFromRecord);
        if (!failure)
            failure = notes.commit(temporaries);
    }
    if (failure) {
        // A temporary file that failed is gone already; those written before it go now.
        for (std::size_t i = 0; i < written; ++i)
            QFile::remove(set[i].temporary);
        notes.end();
        return SetFailure{*failure, SetFailure::Kind::Refused, {}};
    }

    failure = putInPlace(set);
    if (failure) {
        // The notes stay, held by this process, until the set is finished.
        if (withRecord)
            unfinishedSet() = std::move(notes);
        return SetFailure{*failure, SetFailure::Kind::Unfinished, {}};
    }
    notes.end();
    return std::nullopt;
}

std::optional<SetFailure> writeTogether(const std::vector<Content>& files)
{
    SetLock setLock;
    if (std::optional<SetFailure> refused = setLock.take(SetLock::Use::Write, kSetWait))
        return refused;
    return givenBack(setLock, writeLocked(files));
}

std::optional<SetFailure> readTogether(const QStringList& paths, std::vector<std::optional<QByteArray>>& contents)
{
    contents.assign(static_cast<std::size_t>(paths.size()), std::nullopt);
    SetLock setLock;
    if (std::optional<SetFailure> refused = setLock.take(SetLock::Use::Read, kSetWait))
        return refused;
    std::optional<SetFailure> unfinished = finishSets(nullptr, SaveNotes::ids());
    for (std::size_t i = 0; !unfinished && i < contents.size(); ++i)
        contents[i] = readContent(paths[static_cast<qsizetype>(i)]);
    return givenBack(setLock, std::move(unfinished));
}

std::optional<QString> finishLeftovers()
{
    if (listFolder().isEmpty())
        return std::nullopt;
    const QStringList ids = SaveNotes::ids();
    const bool committed = unfinishedSet() || std::any_of(ids.begin(), ids.end(), SaveNotes::hasRecord);
    // The lock is taken only when a committed set is to be finished or a turn was left, and only
    // when it is free. Untaken, it leaves committed sets to a later try: one committed meanwhile
    // is another copy's that is making it now.
    SetLock setLock;
    std::optional<SetFailure> unlocked = SetLock::busy();
    if (committed || SetLock::turnFilesLeft())
        unlocked = setLock.take(SetLock::Use::Write, std::chrono::milliseconds(0));
    const std::optional<SetFailure> failure = givenBack(setLock, finishSets(unlocked ? &*unlocked : nullptr, ids));
    return failure ? std::optional(failure->cause) : std::nullopt;
}

std::optional<SetFailure> finishOnOperatorsWord(const QStringList& vouchedFor)
{
    SetLock setLock;
    if (std::optional<SetFailure> refused = setLock.take(SetLock::Use::Write, kSetWait, vouchedFor))
        return refused;
    return givenBack(setLock, finishSets(nullptr, SaveNotes::ids(), vouchedFor));
}

}  // namespace AtomicFile
