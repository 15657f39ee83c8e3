#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace IniFile {
namespace {

// One line of the file as it stands: its bytes and the line end after them (empty on a last line
// that has none). Lines are written back byte for byte, whatever code page they are in.
struct Line {
    QByteArray bytes;
    QByteArray end;
    QString text() const { return QString::fromUtf8(bytes); }
};

// The file's lines, none when it is absent; `failure` when it exists but cannot be read.
struct Content {
    std::vector<Line> lines;
    std::optional<QString> failure;
};

bool absent(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

Content readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, absent(path) ? std::nullopt : std::optional(file.errorString())};
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype lineFeed = content.indexOf('\n', start);
        if (lineFeed < 0) {
            lines.push_back({content.mid(start), {}});
            break;
        }
        const bool crlf = lineFeed > start && content.at(lineFeed - 1) == '\r';
        const qsizetype end = crlf ? lineFeed - 1 : lineFeed;
        lines.push_back({content.mid(start, end - start), crlf ? QByteArray("\r\n") : QByteArray("\n")});
        start = lineFeed + 1;
    }
    return {std::move(lines), std::nullopt};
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

// New lines end as the file's lines do; a new file's lines end in CR LF.
QByteArray lineEndOf(const std::vector<Line>& lines)
{
    for (const Line& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return QByteArrayLiteral("\r\n");
}

// Replaces the key's line, or adds it after the last line of its section that is not blank (the
// section at the end).
void setKey(std::vector<Line>& lines, const QString& section, const Entry& entry, const QByteArray& lineEnd)
{
    const QByteArray text = (entry.key + QLatin1Char('=') + entry.value).toUtf8();
    std::optional<std::size_t> sectionStart;
    std::size_t lastLineOfSection = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].text();
        if (const auto name = sectionName(line)) {
            if (sectionStart)
                break;
            if (sameName(*name, section))
                sectionStart = lastLineOfSection = i;
            continue;
        }
        if (!sectionStart)
            continue;
        if (keyMatches(line, entry.key)) {
            lines[i].bytes = text;
            return;
        }
        if (!line.trimmed().isEmpty())
            lastLineOfSection = i;
    }
    const std::size_t before = sectionStart ? lastLineOfSection + 1 : lines.size();
    // The line the new ones follow gets a line end when it had none (a last line).
    if (before > 0 && lines[before - 1].end.isEmpty())
        lines[before - 1].end = lineEnd;
    std::vector<Line> added;
    if (!sectionStart)
        added.push_back({(QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), lineEnd});
    added.push_back({text, lineEnd});
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before), added.begin(), added.end());
}

}  // namespace

QString readString(const QString& path, const QString& section, const QString& key,
                   const QString& defaultValue, int bufferSize)
{
    const int limit = qMax(0, bufferSize - 1);
    bool inSection = false;
    for (const Line& line : readLines(path).lines) {
        const QString text = line.text();
        if (const auto name = sectionName(text)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (inSection && keyMatches(text, key))
            return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed().left(limit);
    }
    return defaultValue.left(limit);
}

std::optional<QString> writeStrings(const QString& path, const QString& section, const std::vector<Entry>& entries)
{
    for (const Entry& entry : entries) {
        // Its text would become lines of the file, keys or sections of their own.
        if (entry.value.contains(QLatin1Char('\n')) || entry.value.contains(QLatin1Char('\r')))
            return QStringLiteral("The value of %1 holds a line break").arg(entry.key);
    }
    Content file = readLines(path);
    if (file.failure)
        return file.failure;
    const QByteArray lineEnd = lineEndOf(file.lines);
    for (const Entry& entry : entries)
        setKey(file.lines, section, entry, lineEnd);
    QByteArray content;
    for (const Line& line : file.lines)
        content += line.bytes + line.end;
    return AtomicFile::write(path, content);
}

std::optional<QString> writeString(const QString& path, const QString& section, const QString& key,
                                   const QString& value)
{
    return writeStrings(path, section, {{key, value}});
}

}  // namespace IniFile
