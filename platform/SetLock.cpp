#include "platform/SetLock.h"

#include "platform/BusyPointer.h"
#include "platform/SaveNotes.h"
#include "platform/SaveOwner.h"
#include "platform/SaveSteps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kLockName = QStringLiteral("saves.lock");
const QString kTurnName = QStringLiteral("saves.turn");
// A copy's own file, holding its id, that it gives the turn's name (or a mark's) to take it.
const QString kClaimPrefix = QStringLiteral("saves.turn.claim-");
// Made by the one copy that removes a turn (or a mark) whose holder has ended.
const QString kEndedPrefix = QStringLiteral("saves.turn.ended-");
constexpr auto kRetry = std::chrono::milliseconds(5);
// Marks over marks arise only where copies end while they take over a turn, one level each time.
constexpr int kMarkDepth = 8;

QString inListFolder(const QString& name)
{
    return listFolder() + QLatin1Char('/') + name;
}

SetFailure refusal(const QString& path, const QString& cause)
{
    return {causeFor(path, cause), SetFailure::Kind::Refused, {}};
}

SetFailure unknownHolder(const QString& path, const QString& id, const Owner& owner)
{
    return {causeFor(path, QStringLiteral("Held by %1, which cannot be checked from here").arg(owner.known)),
            SetFailure::Kind::OwnerUnknown, {processOf(id)}};
}

// The holder of the turn or of a mark: its id, and the file that its name gave.
struct Holder {
    QString id;
    dev_t device = 0;
    ino_t inode = 0;
};

enum class Found { Absent, Held, Unreadable };

Found readHolder(const QString& path, Holder& holder, QString& failure)
{
    const PlainFile file = readPlain(path);
    if (file.absent)
        return Found::Absent;
    if (!file.failure.isEmpty()) {
        failure = file.failure;
        return Found::Unreadable;
    }
    holder = {QString::fromLatin1(file.content), file.device, file.inode};
    return Found::Held;
}

// Gives `name` to the claim file; whether the name was free. Why not, when it was not merely taken.
bool giveName(const QString& claim, const QString& name, QString& failure)
{
    const QByteArray claimPath = QFile::encodeName(claim);
    const QByteArray namePath = QFile::encodeName(name);
    if (diskCalls().link(claimPath.constData(), namePath.constData()) == 0)
        return true;
    const int error = errno;
    // An NFS server may have made the link though its answer was lost, and then answer the call
    // sent again with EEXIST or another error: the name is the claim's all the same.
    struct stat claimed {};
    struct stat named {};
    if (::lstat(claimPath.constData(), &claimed) == 0 && ::lstat(namePath.constData(), &named) == 0
        && claimed.st_dev == named.st_dev && claimed.st_ino == named.st_ino)
        return true;
    if (error != EEXIST)
        failure = systemError(error);
    return false;
}

// This process's claim file, holding a new id of it; why none could be made, or, for a read where
// nothing can write the list folder, an empty claim.
std::optional<SetFailure> makeClaim(SetLock::Use use, QString& claim)
{
    const QString id = newOwnedId();
    claim = inListFolder(kClaimPrefix + id);
    QString failure;
    const int handle = openPlain(claim, O_WRONLY | O_CREAT | O_EXCL, failure, 0644);
    if (handle < 0) {
        const bool readOnly = errno == EROFS;
        claim.clear();
        if (readOnly && use == SetLock::Use::Read)
            return std::nullopt;
        return refusal(inListFolder(kTurnName), failure);
    }
    // Synced, so that the turn names its holder also after a power cut.
    const std::optional<QString> unwritten = fill(handle, id.toLatin1(), Sync::ToDisk);
    ::close(handle);
    if (!unwritten)
        return std::nullopt;
    ::unlink(QFile::encodeName(claim).constData());
    claim.clear();
    return refusal(inListFolder(kTurnName), *unwritten);
}

QString markFor(const QString& id)
{
    return inListFolder(kEndedPrefix
                        + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
}

// Removes `name`, held by `holder`, who has ended (or runs no more, on the operator's word): under
// the holder's mark, which only one copy can make, so that no two copies remove it, nor one a later
// holder's. `removed` tells whether this call removed it; another copy may be doing so now.
std::optional<SetFailure> retire(const QString& name, const Holder& holder, const QString& claim, int depth, bool& removed)
{
    removed = false;
    const QString mark = markFor(holder.id);
    QString failure;
    if (giveName(claim, mark, failure)) {
        const QByteArray path = QFile::encodeName(name);
        struct stat now {};
        std::optional<SetFailure> unremoved;
        // No other copy removes it while the mark is ours, and no copy makes the name while it exists.
        if (::lstat(path.constData(), &now) == 0 && now.st_dev == holder.device && now.st_ino == holder.inode) {
            removed = ::unlink(path.constData()) == 0;
            if (!removed)
                unremoved = refusal(name, systemError());
        }
        if (removed && isOwnedId(holder.id))
            ::unlink(QFile::encodeName(inListFolder(kClaimPrefix + holder.id)).constData());
        ::unlink(QFile::encodeName(mark).constData());
        return unremoved;
    }
    if (!failure.isEmpty())
        return refusal(mark, failure);
    Holder marker;
    switch (readHolder(mark, marker, failure)) {
    case Found::Absent:
        return std::nullopt;
    case Found::Unreadable:
        return refusal(mark, failure);
    case Found::Held:
        break;
    }
    const Owner owner = ownerOf(marker.id);
    if (owner.state == Owner::State::Running)
        return std::nullopt;
    if (owner.state == Owner::State::Unknown)
        return unknownHolder(mark, marker.id, owner);
    if (depth >= kMarkDepth)
        return refusal(mark, QStringLiteral("Too many copies of the program ended while they took over the sets"));
    bool markRemoved = false;
    return retire(mark, marker, claim, depth + 1, markRemoved);
}

QStringList turnFiles()
{
    if (listFolder().isEmpty())
        return {};
    return QDir(listFolder()).entryList({kTurnName + QLatin1Char('*')},
                                        QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
}

// Removes what holders that have ended left: claim files, and marks of copies that ended while
// they took over a turn.
void sweepEndedTurns(const QString& claim)
{
    for (const QString& file : turnFiles()) {
        const QString path = inListFolder(file);
        if (file.startsWith(kClaimPrefix)) {
            const QString id = file.mid(kClaimPrefix.size());
            if (path != claim && isOwnedId(id) && ownerOf(id).state == Owner::State::Ended)
                ::unlink(QFile::encodeName(path).constData());
        } else if (file.startsWith(kEndedPrefix)) {
            Holder marker;
            QString failure;
            bool removed = false;
            if (readHolder(path, marker, failure) == Found::Held && ownerOf(marker.id).state == Owner::State::Ended)
                retire(path, marker, claim, 0, removed);
        }
    }
}

}  // namespace

SetLock::~SetLock()
{
    if (flockHandle_ >= 0)
        ::close(flockHandle_);
    if (turnClaim_.isEmpty())
        return;
    const QByteArray turn = QFile::encodeName(inListFolder(kTurnName));
    const QByteArray claim = QFile::encodeName(turnClaim_);
    struct stat held {};
    struct stat own {};
    if (::lstat(turn.constData(), &held) == 0 && ::lstat(claim.constData(), &own) == 0 && held.st_ino == own.st_ino
        && held.st_dev == own.st_dev)
        ::unlink(turn.constData());
    ::unlink(claim.constData());
}

std::optional<SetFailure> SetLock::take(Use use, std::chrono::milliseconds wait)
{
    if (isTaken() || listFolder().isEmpty())
        return std::nullopt;
    int handle = -1;
    if (std::optional<SetFailure> refused = openLockFile(use, handle))
        return refused;
    if (handle < 0)
        return std::nullopt;
    // Busy from the moment the command waits for another copy.
    BusyPointer pointer(Qt::BusyCursor, false);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (diskCalls().lock(handle, LOCK_EX | LOCK_NB) == 0) {
            flockHandle_ = handle;
            return std::nullopt;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::milliseconds(waited.elapsed()) >= wait) {
            ::close(handle);
            if (error == ENOLCK || error == EOPNOTSUPP)
                return takeTurn(use, wait - std::chrono::milliseconds(waited.elapsed()));
            return error == EWOULDBLOCK ? busy() : refusal(inListFolder(kLockName), systemError(error));
        }
        pointer.show();
        QThread::msleep(kRetry.count());
    }
}

std::optional<SetFailure> SetLock::openLockFile(Use use, int& handle)
{
    const QString path = inListFolder(kLockName);
    QString failure;
    // For writing: on NFS an exclusive lock needs it.
    handle = openPlain(path, O_RDWR | O_CREAT, failure, 0666);
    if (handle >= 0)
        return std::nullopt;
    const int error = errno;
    QString unused;
    if (error == EISDIR)
        handle = openPlain(path, O_RDONLY | O_DIRECTORY, unused);
    else if (error == EACCES || error == EPERM || error == EROFS)
        handle = openPlain(path, O_RDONLY, unused);
    if (handle >= 0 || (error == EROFS && use == Use::Read))
        return std::nullopt;
    return refusal(path, failure);
}

std::optional<SetFailure> SetLock::takeTurn(Use use, std::chrono::milliseconds wait)
{
    QString claim;
    if (std::optional<SetFailure> refused = makeClaim(use, claim))
        return refused;
    if (claim.isEmpty())
        return std::nullopt;
    const QString turn = inListFolder(kTurnName);
    // Busy from the moment the command waits for another copy.
    BusyPointer pointer(Qt::BusyCursor, false);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QString failure;
        if (giveName(claim, turn, failure)) {
            turnClaim_ = claim;
            sweepEndedTurns(claim);
            return std::nullopt;
        }
        std::optional<SetFailure> refused;
        bool removed = false;
        Found found = Found::Absent;
        Holder holder;
        if (!failure.isEmpty()) {
            refused = refusal(turn, failure);
        } else if (found = readHolder(turn, holder, failure); found == Found::Unreadable) {
            refused = refusal(turn, failure);
        } else if (found == Found::Held) {
            const Owner owner = ownerOf(holder.id);
            if (owner.state == Owner::State::Ended)
                refused = retire(turn, holder, claim, 0, removed);
            else if (owner.state == Owner::State::Unknown)
                refused = unknownHolder(turn, holder.id, owner);
        }
        if (!refused && !removed && found != Found::Absent && std::chrono::milliseconds(waited.elapsed()) >= wait)
            refused = busy();
        if (refused) {
            ::unlink(QFile::encodeName(claim).constData());
            return refused;
        }
        // A turn given back or removed just now is taken at once.
        if (!removed && found != Found::Absent) {
            pointer.show();
            QThread::msleep(kRetry.count());
        }
    }
}

SetFailure SetLock::busy()
{
    return {causeFor(listFolder(), QStringLiteral("Another running copy of the program was busy with its sets of files")),
            SetFailure::Kind::Busy, {}};
}

bool SetLock::turnFilesLeft()
{
    return !turnFiles().isEmpty();
}

std::optional<QString> SetLock::endTurnsOf(const QStringList& processes)
{
    std::vector<std::pair<QString, Holder>> held;
    for (const QString& file : turnFiles()) {
        Holder holder;
        QString unread;
        if (!file.startsWith(kClaimPrefix) && readHolder(inListFolder(file), holder, unread) == Found::Held
            && processes.contains(processOf(holder.id)))
            held.emplace_back(inListFolder(file), holder);
    }
    if (held.empty())
        return std::nullopt;
    QString claim;
    if (std::optional<SetFailure> refused = makeClaim(Use::Write, claim))
        return refused->cause;
    std::optional<QString> failure;
    for (const auto& [file, holder] : held) {
        bool removed = false;
        if (std::optional<SetFailure> refused = retire(file, holder, claim, 0, removed); refused && !failure)
            failure = refused->cause;
    }
    ::unlink(QFile::encodeName(claim).constData());
    return failure;
}

}  // namespace AtomicFile
