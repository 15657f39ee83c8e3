#pragma once

#include <QString>

// The settings file brisquale.ini in the data folder: every part of the program reads and writes it
// through these two calls.
QString ReadIni(const QString& section, const QString& key, const QString& defaultValue);
void WriteIni(const QString& section, const QString& key, const QString& value);

// The path of the settings file, built from DataPath at each call.
QString settingsFilePath();

// The text before the first CR LF pair; the whole text when it holds none.
QString GetFirstLine(const QString& text);
