#pragma once

#include <QString>

namespace TempFiles {

// Creates a new, empty file in the system's temporary folder whose name begins with `prefix`
// (and ends in ".tmp") and returns its full name; empty text when none could be created.
QString createEmpty(const QString& prefix);

}  // namespace TempFiles
