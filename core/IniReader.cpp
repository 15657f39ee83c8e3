#include "core/IniReader.h"

#include "core/Globals.h"
#include "platform/IniFile.h"
#include "platform/MsgBox.h"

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

std::optional<QString> WriteIni(const QString& section, const QString& key, const QString& value)
{
    return IniFile::writeString(settingsFilePath(), section, key, value);
}

std::optional<QString> WriteIniKeys(const QString& section, const std::vector<IniFile::Entry>& entries)
{
    return IniFile::writeStrings(settingsFilePath(), section, entries);
}

void reportSettingsNotStored(const QString& cause)
{
    MsgBox::show(QStringLiteral("The settings could not be stored in %1: %2").arg(settingsFilePath(), cause),
                 MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
}

QString GetFirstLine(const QString& text)
{
    const int lineBreak = text.indexOf(QStringLiteral("\r\n"));
    return lineBreak < 0 ? text : text.left(lineBreak);
}
