#include "platform/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <optional>

namespace IniFile {
namespace {

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QString> sectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
    return std::nullopt;
}

bool keyMatches(const QString& line, const QString& key)
{
    const int equals = line.indexOf(QLatin1Char('='));
    return equals >= 0 && line.left(equals).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0;
}

bool sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString readString(const QString& path, const QString& section, const QString& key,
                   const QString& defaultValue, int bufferSize)
{
    const int limit = qMax(0, bufferSize - 1);
    bool inSection = false;
    for (const QString& line : readLines(path)) {
        if (const auto name = sectionName(line)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (inSection && keyMatches(line, key))
            return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed().left(limit);
    }
    return defaultValue.left(limit);
}

bool writeString(const QString& path, const QString& section, const QString& key, const QString& value)
{
    QStringList lines = readLines(path);
    const QString entry = key + QLatin1Char('=') + value;
    int sectionStart = -1;
    int lastLineOfSection = -1;
    bool written = false;
    for (int i = 0; i < lines.size() && !written; ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (sectionStart >= 0)
                break;
            if (sameName(*name, section))
                sectionStart = lastLineOfSection = i;
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (keyMatches(lines[i], key)) {
            lines[i] = entry;
            written = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            lastLineOfSection = i;
        }
    }
    if (!written) {
        if (sectionStart >= 0) {
            lines.insert(lastLineOfSection + 1, entry);
        } else {
            lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    return file.commit();
}

}  // namespace IniFile
