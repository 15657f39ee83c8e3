#pragma once

#include <QString>

#include <optional>

// The per-user data folder and the default files copied into it on a first start.
namespace DataFolder {

// Creates the folder with every missing parent and copies each missing file from the program folder, announcing
// the databases and the template in "Database status" boxes. Nothing existing is overwritten.
// Returns what failed and its cause, or nothing when the folder is ready.
std::optional<QString> setUp(const QString& localAppData, const QString& programFolder);

}  // namespace DataFolder
