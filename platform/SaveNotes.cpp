#include "platform/SaveNotes.h"

#include "platform/AtomicFile.h"
#include "platform/SaveOwner.h"
#include "platform/SaveSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kListPrefix = QStringLiteral("unfinished-saves.");
const QString kRecordPrefix = QStringLiteral("committed-saves.");
// The record's last line: a record without it was cut short before the set was complete.
const QByteArray kRecordEnd = "end\n";

QString notesPath(const QString& prefix, const QString& id)
{
    return listFolder() + QLatin1Char('/') + prefix + id;
}

QString recordPath(const QString& id)
{
    return notesPath(kRecordPrefix, id);
}

// The record of the notes `id`, empty when there is none; why it could not be read. Only a plain
// file is read: a FIFO or a device in its place is a record that cannot be read.
std::optional<QString> readRecord(const QString& id, QByteArray& record)
{
    PlainFile file = readPlain(recordPath(id));
    record = std::move(file.content);
    if (file.absent || file.failure.isEmpty())
        return std::nullopt;
    return causeFor(recordPath(id), file.failure);
}

}  // namespace

QString& listFolder()
{
    static QString folder;
    return folder;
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
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        notes.id_ = newOwnedId();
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

NotesTakeover SaveNotes::takeOver(const QString& id, const QStringList& vouchedFor)
{
    NotesTakeover takeover;
    SaveNotes notes;
    notes.id_ = id;
    QString unopened;
    // Opened for writing: on NFS an exclusive lock needs it.
    notes.handle_ = openPlain(notes.listPath(), O_RDWR, unopened);
    if (notes.handle_ < 0) {
        if (errno == ENOENT)
            return takeover;
        // Unlocked, the id alone tells whether its process runs.
        const bool running = ownerOf(id).state == Owner::State::Running;
        takeover.state = running ? NotesTakeover::State::Running : NotesTakeover::State::Unopenable;
        takeover.cause = causeFor(notes.listPath(), unopened);
        return takeover;
    }
    const bool locked = diskCalls().lock(notes.handle_, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        takeover.state = NotesTakeover::State::Running;
        return takeover;
    }
    // With the lock, the id still tells a process that has made its list and not locked it yet.
    const Owner owner = ownerOf(id, vouchedFor);
    if (!notes.isStillNamed())
        return takeover;
    if (owner.state == Owner::State::Running) {
        takeover.state = NotesTakeover::State::Running;
    } else if (!locked && owner.state == Owner::State::Unknown) {
        takeover.state = NotesTakeover::State::Unknown;
        takeover.cause = owner.known;
    } else {
        takeover.state = NotesTakeover::State::Taken;
        takeover.notes = std::move(notes);
    }
    return takeover;
}

QStringList SaveNotes::ids()
{
    QStringList ids;
    if (listFolder().isEmpty())
        return ids;
    const QStringList lists = QDir(listFolder()).entryList({kListPrefix + QLatin1Char('*')},
                                                           QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString& list : lists) {
        const QString id = list.mid(kListPrefix.size());
        if (isOwnedId(id))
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

QString SaveNotes::listPathOf(const QString& id)
{
    return notesPath(kListPrefix, id);
}

QString SaveNotes::listPath() const
{
    return listPathOf(id_);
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

std::optional<QString> SaveNotes::settle()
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
    std::vector<Replacement> set;
    QStringList placedBefore;
    for (const QString& temporary : namesIn(record.chopped(kRecordEnd.size()))) {
        if (!QFileInfo(temporary).isAbsolute())
            continue;
        // A temporary file that is gone has taken its file's place already.
        if (const std::optional<QString> target = targetOf(temporary))
            set.push_back({*target, temporary});
        else
            placedBefore << temporary;
    }
    const std::optional<QString> failure = putInPlace(set, placedBefore);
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
