#pragma once

#include <QString>

// Where the program finds its own files and where each user's data lives.
namespace Folders {

// The folder of the executable, which holds the default files.
QString programFolder();

// The user's local application-data folder (XDG data home, normally ~/.local/share), read afresh
// at each call so a changed XDG_DATA_HOME takes effect.
QString localAppDataFolder();

// The program's data folder under a local application-data folder: base + "/Korvane/Brisquale".
QString dataFolderUnder(const QString& localAppData);
// The current user's data folder.
QString dataFolder();

}  // namespace Folders
