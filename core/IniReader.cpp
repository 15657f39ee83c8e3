#include "core/IniReader.h"

#include "core/Globals.h"
#include "platform/IniFile.h"

namespace {
// The settings file is read through a 255-character buffer, so values keep at most 254 characters.
constexpr int kValueBuffer = 255;
}  // namespace

QString settingsFilePath()
{
    return DataPath + QStringLiteral("/brisquale.ini");
}

QString ReadIni(const QString& section, const QString& key, const QString& defaultValue)
{
    return IniFile::readString(settingsFilePath(), section, key, defaultValue, kValueBuffer);
}

void WriteIni(const QString& section, const QString& key, const QString& value)
{
    // A failed write leaves the file as it was; callers keep their value in memory.
    IniFile::writeString(settingsFilePath(), section, key, value);
}

QString GetFirstLine(const QString& text)
{
    const int lineBreak = text.indexOf(QStringLiteral("\r\n"));
    return lineBreak < 0 ? text : text.left(lineBreak);
}
