#pragma once

#include <QString>

#include <optional>
#include <vector>

// INI files with the classic profile-function behaviour: section and key names match without regard
// to case, lines the program does not touch are kept as they stand, and a write creates the key, its
// section or the whole file when missing.
namespace IniFile {

// The key's value (blanks around it removed), or `defaultValue` when the file, section or key is
// absent or the file cannot be read; either is cut to its first `bufferSize` - 1 characters.
QString readString(const QString& path, const QString& section, const QString& key,
                   const QString& defaultValue, int bufferSize);

struct Entry {
    QString key;
    QString value;
};

// Gives each key of `section` its value: replaces the key's value, or adds the key at the end of
// its section (the section at the end of the file). All of them change in one replacement of the
// file. Only an absent file counts as empty: one that cannot be read is not replaced, nor is any
// value holding a line break written. The cause when nothing was written.
std::optional<QString> writeStrings(const QString& path, const QString& section, const std::vector<Entry>& entries);

// writeStrings for one key.
std::optional<QString> writeString(const QString& path, const QString& section, const QString& key,
                                   const QString& value);

}  // namespace IniFile
