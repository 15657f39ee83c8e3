#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Replaces a file's content whole or not at all: the new content goes to a temporary file beside
// it, named "<file name>.brisquale-save-" and six letters or digits, which then takes the file's
// place. Each temporary file is noted in a list while it exists, so that one a killed run left
// behind is removed at the next start.
namespace AtomicFile {

// Notes the temporary files in a list in `folder`; an empty folder notes nothing.
void keepLeftoverListIn(const QString& folder);

// How far a save goes before it counts as done. Either way it is whole or absent however the
// program ends; brought to the disk, it also outlives a power cut. Files that can be made again
// from what is saved elsewhere (score sheets) are spared the wait for the disk.
enum class Sync { ToDisk, ToSystem };

// Writes `content` to `path` (through a link, to the file it names); a write-protected file is not
// replaced. The reason when it failed; the file is then as it was and no temporary file stays
// behind.
std::optional<QString> write(const QString& path, const QByteArray& content, Sync sync = Sync::ToDisk);

struct Content {
    QString path;
    QByteArray content;
};

// Writes several files as one: a run killed at any moment leaves, after the next start, either all
// of them as they were or all of them new. With no list folder kept, the files are only replaced
// one after another. The reason when it failed; the files are then as they were.
std::optional<QString> writeTogether(const std::vector<Content>& files);

// Finishes the writes of a killed run that had written all files of a set, then removes the
// temporary files that the list names (those of a run that ended while writing) and the list
// itself. Only files that carry the temporary files' mark are renamed or removed.
void removeLeftovers();

}  // namespace AtomicFile
