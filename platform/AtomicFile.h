#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Replaces a file's content whole or not at all: the new content goes to a temporary file beside
// it, named "<file name>.brisquale-save-" and six letters or digits, which then takes the file's
// place. While a save runs, its temporary files are noted in a list of its own in the list folder,
// locked as long as the process that saves lives; a start finishes or removes only what the saves of
// processes that have ended left behind, never what another running copy is writing.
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
    QString cause;
    // A committed set (this one, or an earlier one that must be finished first) is not in place
    // whole yet: it is finished by the next set, the next start or finishLeftovers(). Otherwise the
    // files are as they were.
    bool unfinished = false;
};

// Writes several files as one: once all are written to the disk, a record in the list folder
// commits them, and from then on the set is finished, never dropped, even by a later start when
// this run ends first. Committed sets left unfinished are finished before this one is written.
// With no list folder kept, the files are only replaced one after another.
std::optional<SetFailure> writeTogether(const std::vector<Content>& files);

// Finishes the committed sets left unfinished, this process's own and those of processes that have
// ended, and removes the temporary files that ended processes' lists name. Only files that carry the
// temporary files' mark are renamed or removed. Why a committed set could not be finished.
std::optional<QString> finishLeftovers();

// The calls by which a save reaches the disk and puts its files in place. The program keeps the
// system's; tests put their own in to see the order of the calls or to make one fail.
struct DiskCalls {
    int (*syncData)(int handle);
    int (*syncFolder)(int handle);
    int (*rename)(const char* from, const char* to);
};
DiskCalls& diskCalls();

}  // namespace AtomicFile
