#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Replaces a file's content whole or not at all: the new content goes to a temporary file beside
// it, named "<file name>.brisquale-save-" and six letters or digits, which then takes the file's
// place. While a save runs, its temporary files are noted in a list of its own in the list folder,
// which tells as long as the process that saves lives; a start finishes or removes only what the
// saves of processes that have ended left behind, never what another running copy is writing.
namespace AtomicFile {

// Notes the temporary files in lists in `folder`; an empty folder notes nothing. A set that this
// process committed but could not finish is left to the next start.
void keepLeftoverListIn(const QString& folder);

// How far a save goes before it counts as done. Either way it is whole or absent however the
// program ends; brought to the disk (its data, then its name in its folder), it also outlives a
// power cut. Files that can be made again from what is saved elsewhere (score sheets) are spared
// the wait for the disk.
enum class Sync { ToDisk, ToSystem };

// Writes `content` to `path` (through a link, to the file it names); a write-protected file is not
// replaced. The reason when it failed; the file is then as it was and no temporary file stays
// behind, except when only its folder could not be brought to the disk: the file is then new.
std::optional<QString> write(const QString& path, const QByteArray& content, Sync sync = Sync::ToDisk);

struct Content {
    QString path;
    QByteArray content;
};

struct SetFailure {
    enum class Kind {
        // Nothing has changed: a file, or the lock of the sets, could not be used.
        Refused,
        // A committed set is not in place whole, or its folders not on the disk yet: this one, an
        // earlier one that must be finished first, or one that another running copy has not
        // finished. This process's own and those of ended processes are finished by the next set,
        // read or start.
        Unfinished,
        // Another running copy held the lock of the sets all the while this one waited; nothing
        // has changed, and the same can be tried again.
        Busy,
        // A committed set, or the turn of the sets, of a process that cannot be checked from here
        // holds this one back; nothing has changed. The operator may vouch that it runs no more:
        // finishOnOperatorsWord() then finishes what it left.
        OwnerUnknown,
        // The set was written or read, but the turn of the sets could not be given back; the next
        // set or read of this process takes it up again.
        TurnKept,
    };
    SetFailure(QString cause = {}, Kind kind = Kind::Refused, QStringList uncheckable = {})
        : cause(std::move(cause)), kind(kind), uncheckable(std::move(uncheckable))
    {
    }

    QString cause;
    Kind kind = Kind::Refused;
    // With OwnerUnknown: the processes that cannot be checked from here, and what the operator's
    // word that they run no more would finish (the first file of each of their sets) and remove
    // (the turn files they hold).
    QStringList uncheckable;
    QStringList finishedOnTheirWord;
    QStringList removedOnTheirWord;
};

// Writes several files as one: once all are written to the disk, a record in the list folder
// commits them, and from then on the set is finished, never dropped, even by a later start when
// this run ends first. A set is finished once its files are in place and their folders on the
// disk. The sets of one list folder are made one at a time, also across running copies (SetLock.h);
// committed sets left unfinished are finished before this one is written, and while one stays
// unfinished no new set is written. With no list folder kept, the files are only replaced one after
// another.
std::optional<SetFailure> writeTogether(const std::vector<Content>& files);

// Reads files that sets write, as one set left them: once the committed sets are finished, and
// while no other set is written. A file that is absent or cannot be read has no content.
std::optional<SetFailure> readTogether(const QStringList& paths, std::vector<std::optional<QByteArray>>& contents);

// Finishes the committed sets left unfinished, this process's own and those of processes that have
// ended, and removes the temporary files that ended processes' lists name. Only files that carry the
// temporary files' mark are renamed or removed. It never waits: while another running copy holds
// the lock of the sets, committed sets wait for a later try. Why a committed set is not finished.
std::optional<QString> finishLeftovers();

// Finishes what the processes `vouchedFor` left, which cannot be checked from here, on the
// operator's word that they run no more (a process that this machine shows running never counts
// as ended); then the committed sets as a set or read does.
std::optional<SetFailure> finishOnOperatorsWord(const QStringList& vouchedFor);

// The calls by which a save reaches the disk, puts its files in place, locks its notes and takes
// the turn of the sets. The program keeps the system's; tests put their own in to see the order of
// the calls or to make one fail as a disk or file system would.
struct DiskCalls {
    int (*syncData)(int handle);
    int (*syncFolder)(int handle);
    int (*rename)(const char* from, const char* to);
    int (*lock)(int handle, int operation);  // as flock()
    int (*link)(const char* from, const char* to);  // as link(): never over an existing name
    int (*giveBackTurn)(const char* turn);          // as unlink(), where a copy gives its turn back
};
DiskCalls& diskCalls();

}  // namespace AtomicFile
