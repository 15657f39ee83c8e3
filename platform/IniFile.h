#pragma once

#include <QString>

// INI files with the classic profile-function behaviour: section and key names match without regard
// to case, lines the program does not touch are kept as they stand, and a write creates the key, its
// section or the whole file when missing.
namespace IniFile {

// The key's value (blanks around it removed), or `defaultValue` when the file, section or key is
// absent; either is cut to its first `bufferSize` - 1 characters.
QString readString(const QString& path, const QString& section, const QString& key,
                   const QString& defaultValue, int bufferSize);

// Replaces the key's value, or adds the key at the end of its section (the section at the end of
// the file). The file is replaced only once the new content is completely written.
bool writeString(const QString& path, const QString& section, const QString& key, const QString& value);

}  // namespace IniFile
