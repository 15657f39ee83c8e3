#pragma once

#include "platform/IniFile.h"

#include <QString>

#include <optional>
#include <vector>

// The settings file brisquale.ini in the data folder: every part of the program reads and writes it
// through these calls.
QString ReadIni(const QString& section, const QString& key, const QString& defaultValue);

// The writes return the cause when the file could not be written; it is then as it was, and the
// caller's value in memory stays as it is.
std::optional<QString> WriteIni(const QString& section, const QString& key, const QString& value);
// Several keys of one section, changed together in one replacement of the file.
std::optional<QString> WriteIniKeys(const QString& section, const std::vector<IniFile::Entry>& entries);

// Tells the operator that the settings could not be stored, and why.
void reportSettingsNotStored(const QString& cause);

// The path of the settings file, built from DataPath at each call.
QString settingsFilePath();

// The text before the first CR LF pair; the whole text when it holds none.
QString GetFirstLine(const QString& text);
