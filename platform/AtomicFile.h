#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Replaces a file's content whole or not at all: the new content goes to a temporary file beside
// it, which then takes the file's place. Each temporary file is noted in a list while it exists,
// so that one a killed run left behind is removed at the next start.
namespace AtomicFile {

// Notes the temporary files in a list in `folder`; an empty folder notes nothing.
void keepLeftoverListIn(const QString& folder);

// Writes `content` to `path` (through a link, to the file it names); a write-protected file is not
// replaced. The reason when it failed; the file is then as it was and no temporary file stays
// behind.
std::optional<QString> write(const QString& path, const QByteArray& content);

// Removes the temporary files that the list names, those of a run that ended while writing, and
// the list itself.
void removeLeftovers();

}  // namespace AtomicFile
