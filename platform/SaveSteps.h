#pragma once

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cerrno>

#include <optional>
#include <vector>

#include <sys/types.h>

// The steps that the saves and their notes take on the disk. Every call that brings something to
// the disk or puts a file in place goes through diskCalls().
namespace AtomicFile {

// How many random names a save tries before it gives up naming a file.
constexpr int kNameAttempts = 16;

// The system's words for an error number; by default the last failed call's (errno).
QString systemError(int error = errno);
// The cause, naming the file or folder that it concerns.
QString causeFor(const QString& path, const QString& cause);

// `length` letters and digits at random; whether `text` is such a tail.
QString randomTail(int length);
bool isTail(QStringView text, int length);

// Writes the whole content to the open file and, when asked, brings it to the disk. A write that
// comes up short is tried again for the rest, so that a full disk is named as the cause.
std::optional<QString> fill(int handle, const QByteArray& content, Sync sync);
// Whether a file is opened through a link that has its name.
enum class Links { Refused, Followed };

// Opens `path` as the plain file (or, with O_DIRECTORY, the folder) it names, neither waiting on a
// FIFO or a device nor, unless asked, following a link: its handle, or -1 and why not (errno as
// open() left it, or EINVAL for a file of another kind).
int openPlain(const QString& path, int flags, QString& failure, mode_t mode = 0600, Links links = Links::Refused);

// A whole plain file, read as openPlain() opens it; with a limit, no byte past it is read.
struct PlainFile {
    QByteArray content;
    QString failure;       // why it could not be read; empty when it was
    bool absent = false;   // there is no such file (`failure` says so too)
    bool tooLong = false;  // it is longer than the limit: `content` holds its first limit + 1 bytes
};
constexpr qsizetype kNoLimit = -1;
PlainFile readPlain(const QString& path, Links links = Links::Refused, qsizetype limit = kNoLimit);

// The content of an open file, from its start: all of it, or with a limit at most limit + 1 bytes.
std::optional<QString> readAll(int handle, QByteArray& content, qsizetype limit = kNoLimit);

// Brings the names in a folder (renames, new and removed files) to the disk; the cause names the
// folder. A folder that is gone has nothing left to bring there.
std::optional<QString> syncFolder(const QString& folder);
// Syncs the folders of the files, each once; the first failure.
std::optional<QString> syncFoldersOf(const QStringList& files);

// A temporary file and the file whose place it takes.
struct Replacement {
    QString target;
    QString temporary;
};
// Why the temporary file could not take its target's place.
std::optional<QString> renameOver(const Replacement& replacement);
// Puts every temporary file of a set in its target's place, then brings the folders of the targets
// and of `placedBefore` (files an earlier try put in place) to the disk; the first failure, naming
// its file.
std::optional<QString> putInPlace(const std::vector<Replacement>& set, const QStringList& placedBefore = {});
// The file that a temporary file of this name is written for, when the name carries the mark.
std::optional<QString> targetNamedBy(const QString& temporary);
// The file that `temporary` was written for, when it is a temporary file of a save: a plain file
// (no link, no folder) given by its absolute path, whose name is its target's name and the mark.
// Whatever a list or record names, no other file is renamed or removed.
std::optional<QString> targetOf(const QString& temporary);
// The name of a new temporary file for `target`, with the mark.
QString temporaryNameFor(const QString& target);

// Names as the lists and records hold them: each ends in a NUL byte, the one byte that no file
// name holds, so that a name may hold a line break. namesIn() gives the complete entries; one cut
// short by a killed run has no NUL byte and is left out, as is one that no text names exactly (bytes
// that are no text in the system's encoding): no other file is acted on in its place.
QByteArray asEntries(const QStringList& names);
QStringList namesIn(const QByteArray& entries);

}  // namespace AtomicFile
