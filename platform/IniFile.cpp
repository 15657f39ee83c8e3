#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <optional>
#include <vector>

namespace IniFile {
namespace {

// One line of the file as it stands: its bytes and the line end after them (empty on a last line
// that has none). Lines are written back byte for byte, whatever code page they are in.
struct Line {
    QByteArray bytes;
    QByteArray end;
    QString text() const { return QString::fromUtf8(bytes); }
};

std::vector<Line> readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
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

// New lines end as the file's lines do; a new file's lines end in CR LF.
QByteArray lineEndOf(const std::vector<Line>& lines)
{
    for (const Line& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return QByteArrayLiteral("\r\n");
}

}  // namespace

QString readString(const QString& path, const QString& section, const QString& key,
                   const QString& defaultValue, int bufferSize)
{
    const int limit = qMax(0, bufferSize - 1);
    bool inSection = false;
    for (const Line& line : readLines(path)) {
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

bool writeString(const QString& path, const QString& section, const QString& key, const QString& value)
{
    std::vector<Line> lines = readLines(path);
    const QByteArray lineEnd = lineEndOf(lines);
    const QByteArray entry = (key + QLatin1Char('=') + value).toUtf8();
    std::optional<std::size_t> sectionStart;
    std::size_t lastLineOfSection = 0;
    bool written = false;
    for (std::size_t i = 0; i < lines.size() && !written; ++i) {
        const QString text = lines[i].text();
        if (const auto name = sectionName(text)) {
            if (sectionStart)
                break;
            if (sameName(*name, section))
                sectionStart = lastLineOfSection = i;
            continue;
        }
        if (!sectionStart)
            continue;
        if (keyMatches(text, key)) {
            lines[i].bytes = entry;
            written = true;
        } else if (!text.trimmed().isEmpty()) {
            lastLineOfSection = i;
        }
    }
    if (!written) {
        const std::size_t before = sectionStart ? lastLineOfSection + 1 : lines.size();
        // The line the new ones follow gets a line end when it had none (a last line).
        if (before > 0 && lines[before - 1].end.isEmpty())
            lines[before - 1].end = lineEnd;
        std::vector<Line> added;
        if (!sectionStart)
            added.push_back({(QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), lineEnd});
        added.push_back({entry, lineEnd});
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before), added.begin(), added.end());
    }

    QByteArray content;
    for (const Line& line : lines)
        content += line.bytes + line.end;
    return !AtomicFile::write(path, content);
}

}  // namespace IniFile
