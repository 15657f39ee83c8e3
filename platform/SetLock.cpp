#include "platform/SetLock.h"

#include "platform/BusyPointer.h"
#include "platform/SaveNotes.h"
#include "platform/SaveOwner.h"
#include "platform/SaveSteps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

const QString kLockName = QStringLiteral("saves.lock");
const QString kTurnName = QStringLiteral("saves.turn");
const QString kTicketPrefix = QStringLiteral("saves.turn.claim-");
const QString kMarkPrefix = QStringLiteral("saves.turn.ended-");
constexpr auto kRetry = std::chrono::milliseconds(5);
// Marks over marks arise only where copies end while they take over a turn, one level each time.
constexpr int kMarkDepth = 8;

QString inListFolder(const QString& name)
{
    return listFolder() + QLatin1Char('/') + name;
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

SetFailure refusal(const QString& path, const QString& cause)
{
    return {causeFor(path, cause), SetFailure::Kind::Refused, {}};
}

// A copy's ticket: its own file, holding an id of it, whose name it links to the turn or a mark.
struct Ticket {
    QString path;
    QString id;
};

Ticket ticketOf(const QString& id)
{
    return {inListFolder(kTicketPrefix + id), id};
}

QString markFor(const QString& id)
{
    return inListFolder(kMarkPrefix + shortHash(id.toUtf8()));
}

// Whether `name` is one that the turn's files are given: the turn, a ticket or a mark.
bool isTurnFileName(const QString& name)
{
    if (name == kTurnName)
        return true;
    if (name.startsWith(kTicketPrefix))
        return isOwnedId(name.mid(kTicketPrefix.size()));
    return name.startsWith(kMarkPrefix) && name.size() == kMarkPrefix.size() + 16
           && std::all_of(name.begin() + kMarkPrefix.size(), name.end(),
                          [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

QStringList turnFiles()
{
    if (listFolder().isEmpty())
        return {};
    QStringList files = QDir(listFolder()).entryList({kTurnName + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    files.removeIf([](const QString& name) { return !isTurnFileName(name); });
    return files;
}

// What the turn or a mark says of its holder. It holds a whole id, as its maker wrote and synced
// it before it linked it; any other text is no holder's, and is never read past an id's length.
struct Holder {
    enum class Found { Absent, Held, Unreadable, Crafted };
    Found found = Found::Absent;
    QString id;
    QString failure;  // with Unreadable and Crafted
};

Holder readHolder(const QString& path)
{
    const PlainFile file = readPlain(path, Links::Refused, kLongestId);
    if (file.absent)
        return {};
    if (!file.failure.isEmpty())
        return {Holder::Found::Unreadable, {}, file.failure};
    const QString id = QString::fromLatin1(file.content);
    if (file.tooLong || !isOwnedId(id))
        return {Holder::Found::Crafted, {}, QStringLiteral("It names no copy of the program")};
    return {Holder::Found::Held, id, {}};
}

// Links the ticket to `name`; whether the name is the ticket's now. Why not, when it was not merely taken.
bool linkTicket(const Ticket& ticket, const QString& name, QString& failure)
{
    if (diskCalls().link(encoded(ticket.path).constData(), encoded(name).constData()) == 0)
        return true;
    const int error = errno;
    // An NFS server may have made the link though its answer was lost, and then answer the call
    // sent again with EEXIST or another error: the name holds the ticket's id all the same.
    const Holder holder = readHolder(name);
    if (holder.found == Holder::Found::Held && holder.id == ticket.id)
        return true;
    if (error != EEXIST)
        failure = systemError(error);
    return false;
}

// This process's new ticket; why none could be made, or, for a read where nothing can write the
// list folder, an empty ticket.
std::optional<SetFailure> makeTicket(SetLock::Use use, Ticket& ticket)
{
    ticket = ticketOf(newOwnedId());
    QString failure;
    const int handle = openPlain(ticket.path, O_WRONLY | O_CREAT | O_EXCL, failure, 0644);
    if (handle < 0) {
        const bool readOnly = errno == EROFS;
        ticket = {};
        if (readOnly && use == SetLock::Use::Read)
            return std::nullopt;
        return refusal(inListFolder(kTurnName), failure);
    }
    // Synced, so that the turn names its holder also after a power cut.
    const std::optional<QString> unwritten = fill(handle, ticket.id.toLatin1(), Sync::ToDisk);
    ::close(handle);
    if (!unwritten)
        return std::nullopt;
    ::unlink(encoded(ticket.path).constData());
    ticket = {};
    return refusal(inListFolder(kTurnName), *unwritten);
}

// What a turn this process could not give back left: found again by its next take.
struct KeptTurn {
    pid_t process = 0;
    QString id;  // of its ticket
};

KeptTurn& keptTurn()
{
    static KeptTurn kept;
    return kept;
}

// Where a name that a holder left stands once a copy tried to clear it.
enum class Cleared { Yes, HeldByRunning, HeldByUnknown, Refused };

// One try of a copy to take the turn, or to clear it of holders that have ended: what it found in
// the way that cannot be checked from here, or why it refuses.
class Clearing {
public:
    Clearing(const Ticket& ticket, const QStringList& vouchedFor)
        : ticket_(ticket), vouchedFor_(vouchedFor)
    {
    }

    // Clears `name` (the turn or a mark) of `holder`, if that has ended.
    Cleared clear(const QString& name, const Holder& holder, int depth)
    {
        switch (holder.found) {
        case Holder::Found::Absent:
            return Cleared::Yes;
        case Holder::Found::Unreadable:
        case Holder::Found::Crafted:
            return refuse(refusal(name, holder.failure));
        case Holder::Found::Held:
            break;
        }
        const Owner owner = ownerOf(holder.id, vouchedFor_);
        if (owner.state == Owner::State::Running)
            return Cleared::HeldByRunning;
        if (owner.state == Owner::State::Unknown) {
            noteUncheckable(name, holder.id, owner, depth);
            return Cleared::HeldByUnknown;
        }
        return retire(name, holder.id, depth);
    }

    // Why the take refused, once it did.
    const SetFailure& refused() const { return refused_; }

    // What the operator is asked about: every holder in the way that cannot be checked from here,
    // and what the word that they run no more would finish and remove.
    SetFailure uncheckable() const
    {
        SetFailure failure{uncheckableHolders_.join(QLatin1Char('\n')), SetFailure::Kind::OwnerUnknown, processes_};
        failure.removedOnTheirWord = files_;
        for (const QString& id : SaveNotes::ids()) {
            if (processes_.contains(processOf(id)) && SaveNotes::hasRecord(id))
                failure.finishedOnTheirWord << SaveNotes::firstFileCommitted(id);
        }
        return failure;
    }

private:
    Cleared refuse(SetFailure failure)
    {
        refused_ = std::move(failure);
        return Cleared::Refused;
    }

    // Notes the holder of `name` that cannot be checked, and those that cannot be checked of the
    // marks made over it: the operator's word must reach all of them at once.
    void noteUncheckable(const QString& name, QString id, Owner owner, int depth)
    {
        for (QString file = name; depth <= kMarkDepth; ++depth) {
            if (!files_.contains(file)) {
                files_ << file;
                uncheckableHolders_ << causeFor(file, QStringLiteral("Held by %1, which cannot be checked from here").arg(owner.known));
                if (!processes_.contains(processOf(id)))
                    processes_ << processOf(id);
            }
            file = markFor(id);
            const Holder marker = readHolder(file);
            if (marker.found != Holder::Found::Held)
                return;
            owner = ownerOf(marker.id);
            if (owner.state != Owner::State::Unknown)
                return;
            id = marker.id;
        }
    }

    // Removes `name`, held by `id`, which has ended (or runs no more, on the operator's word): under
    // the holder's mark, which only one copy can make. Under it no other copy removes `name`, and
    // its holder makes nothing any more, so `name` is removed only while it still names that
    // holder, never a later holder's file that took its place. Where another copy's mark is in
    // the way, that mark is cleared instead when its maker has ended: Yes then asks for a new try.
    Cleared retire(const QString& name, const QString& id, int depth)
    {
        const QString mark = markFor(id);
        QString failure;
        if (!linkTicket(ticket_, mark, failure)) {
            if (!failure.isEmpty())
                return refuse(refusal(mark, failure));
            if (depth >= kMarkDepth)
                return refuse(refusal(mark, QStringLiteral("Too many copies of the program ended while they took over the sets")));
            return clear(mark, readHolder(mark), depth + 1);
        }
        Cleared cleared = Cleared::Yes;
        const Holder now = readHolder(name);
        if (now.found == Holder::Found::Unreadable)
            cleared = refuse(refusal(name, now.failure));
        else if (now.found == Holder::Found::Held && now.id == id && ::unlink(encoded(name).constData()) != 0
                 && errno != ENOENT)
            cleared = refuse(refusal(name, systemError()));
        else if (now.found == Holder::Found::Held && now.id == id)
            ::unlink(encoded(ticketOf(id).path).constData());
        ::unlink(encoded(mark).constData());
        return cleared;
    }

    const Ticket& ticket_;
    const QStringList& vouchedFor_;
    SetFailure refused_;
    QStringList files_;
    QStringList uncheckableHolders_;
    QStringList processes_;
};

// Removes what holders that have ended left: tickets, and marks of copies that ended while they
// took over a turn.
void sweepEndedTurns(const Ticket& own, const QStringList& vouchedFor)
{
    for (const QString& file : turnFiles()) {
        const QString path = inListFolder(file);
        if (file.startsWith(kTicketPrefix)) {
            if (path != own.path && ownerOf(file.mid(kTicketPrefix.size()), vouchedFor).state == Owner::State::Ended)
                ::unlink(encoded(path).constData());
        } else if (file.startsWith(kMarkPrefix)) {
            Clearing(own, vouchedFor).clear(path, readHolder(path), 0);
        }
    }
}

}  // namespace

SetLock::~SetLock()
{
    giveBack();
}

std::optional<QString> SetLock::giveBack()
{
    if (flockHandle_ >= 0)
        ::close(std::exchange(flockHandle_, -1));
    if (turnId_.isEmpty())
        return std::nullopt;
    const Ticket ticket = ticketOf(std::exchange(turnId_, {}));
    const QString turn = inListFolder(kTurnName);
    // No other copy removes or makes the turn while it names this running copy.
    const Holder holder = readHolder(turn);
    const bool ours = holder.found == Holder::Found::Held && holder.id == ticket.id;
    if ((ours || holder.found == Holder::Found::Unreadable) && diskCalls().giveBackTurn(encoded(turn).constData()) != 0
        && errno != ENOENT) {
        const QString failure = causeFor(turn, systemError());
        keptTurn() = {::getpid(), ticket.id};
        return failure;
    }
    ::unlink(encoded(ticket.path).constData());
    return std::nullopt;
}

std::optional<SetFailure> SetLock::take(Use use, std::chrono::milliseconds wait, const QStringList& vouchedFor)
{
    if (isTaken() || listFolder().isEmpty())
        return std::nullopt;
    bool readOnly = false;
    int handle = -1;
    if (std::optional<SetFailure> refused = openLockFile(use, handle, readOnly))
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
                return takeTurn(use, wait - std::chrono::milliseconds(waited.elapsed()), vouchedFor);
            if (error == EBADF && readOnly)
                return refusal(inListFolder(kLockName),
                               QStringLiteral("This file system locks only a file that this user can write, and this is a "
                                              "folder or another user's file"));
            return error == EWOULDBLOCK ? busy() : refusal(inListFolder(kLockName), systemError(error));
        }
        pointer.show();
        QThread::msleep(kRetry.count());
    }
}

std::optional<SetFailure> SetLock::openLockFile(Use use, int& handle, bool& readOnly)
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
    readOnly = handle >= 0;
    if (handle >= 0 || (error == EROFS && use == Use::Read))
        return std::nullopt;
    return refusal(path, failure);
}

bool SetLock::takeKeptTurn()
{
    if (keptTurn().process != ::getpid())
        return false;
    const Ticket kept = ticketOf(std::exchange(keptTurn(), {}).id);
    const Holder holder = readHolder(inListFolder(kTurnName));
    if (holder.found == Holder::Found::Held && holder.id == kept.id) {
        turnId_ = kept.id;
        return true;
    }
    ::unlink(encoded(kept.path).constData());
    return false;
}

std::optional<SetFailure> SetLock::takeTurn(Use use, std::chrono::milliseconds wait, const QStringList& vouchedFor)
{
    if (takeKeptTurn()) {
        sweepEndedTurns(ticketOf(turnId_), vouchedFor);
        return std::nullopt;
    }
    Ticket ticket;
    if (std::optional<SetFailure> refused = makeTicket(use, ticket))
        return refused;
    if (ticket.path.isEmpty())
        return std::nullopt;
    const QString turn = inListFolder(kTurnName);
    // Busy from the moment the command waits for another copy.
    BusyPointer pointer(Qt::BusyCursor, false);
    QElapsedTimer waited;
    waited.start();
    // A turn given back, or cleared of a holder or mark just now, is tried again at once: a start
    // that does not wait still takes over every level that copies left. Its holder or mark is
    // gone each time, so a few tries more than levels of marks suffice.
    int quickTries = 0;
    for (;;) {
        Clearing clearing(ticket, vouchedFor);
        QString failure;
        if (linkTicket(ticket, turn, failure)) {
            turnId_ = ticket.id;
            sweepEndedTurns(ticket, vouchedFor);
            return std::nullopt;
        }
        const Cleared cleared = failure.isEmpty() ? clearing.clear(turn, readHolder(turn), 0)
                                                  : Cleared::Refused;
        std::optional<SetFailure> given;
        if (cleared == Cleared::Refused)
            given = failure.isEmpty() ? clearing.refused() : refusal(turn, failure);
        else if (cleared == Cleared::Yes && ++quickTries <= kNameAttempts + kMarkDepth)
            continue;
        else if (std::chrono::milliseconds(waited.elapsed()) >= wait)
            given = cleared == Cleared::HeldByUnknown ? clearing.uncheckable() : busy();
        if (given) {
            ::unlink(encoded(ticket.path).constData());
            return given;
        }
        pointer.show();
        QThread::msleep(kRetry.count());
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

}  // namespace AtomicFile
