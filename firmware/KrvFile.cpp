/*
 * Reads the two firmware file kinds from their bytes. textLines splits the text into lines.
 * KrvRecordLines keeps the lines that begin with a colon, and ConvertKrvRecord turns one of them
 * into bytes, pair by pair. ParseKrv2Image reads a page list and a row list into the used flags
 * through markListed, then fills PageImage from the remaining lines and counts the flags. Every
 * hex number passes through hexValue; Hex_Convert and Hex_Convert2 bound its result to 16 and 32
 * bits.
 */
#include "firmware/KrvFile.h"

#include <QFile>

#include <limits>

namespace {

// The digits as one running 32-bit value; nothing once it no longer fits.
std::optional<std::int32_t> hexValue(const QString& text)
{
    std::int64_t value = 0;
    for (const QChar character : text) {
        // Only the low 8 bits of each character's code count. A character outside Latin-1 is
        // therefore read by its low byte.
        const int code = character.unicode() & 0xFF;
        int digit = code;
        if (code >= 'A' && code <= 'F')
            digit = code - 55;
        else if (code >= 'a' && code <= 'f')
            digit = code - 87;
        else if (code >= '0' && code <= '9')
            digit = code - 48;
        value = value * 16 + digit;
        // The test runs after each digit, so the 64-bit sum is checked before another multiply by
        // 16 could take it far past the 32-bit limit.
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// The lines of a file's text. CR LF and a lone LF end a line, and so does a lone CR where
// `loneCrEndsLine`; the text after the last line end, if any, is the last line.
std::vector<QString> textLines(const QByteArray& fileText, bool loneCrEndsLine)
{
    std::vector<QString> lines;
    const qsizetype size = fileText.size();
    qsizetype start = 0;
    for (qsizetype at = 0; at < size; ++at) {
        const char c = fileText[at];
        // A CR directly followed by LF is one line end. The bounds test keeps a CR at the very end
        // of the text from reading past it.
        const bool crLf = c == '\r' && at + 1 < size && fileText[at + 1] == '\n';
        // When loneCrEndsLine is false, a lone CR stays inside the line's text.
        if (c != '\n' && !crLf && !(c == '\r' && loneCrEndsLine))
            continue;
        lines.push_back(QString::fromLatin1(fileText.mid(start, at - start)));
        if (crLf)
            ++at;
        start = at + 1;
    }
    // A text ending in a line end adds no empty last line: "A\r\nB" gives "A" and "B", while "A\n"
    // gives only "A".
    if (start < size)
        lines.push_back(QString::fromLatin1(fileText.mid(start)));
    return lines;
}

// Sets flags[number] for each non-empty comma-separated item; false when an item does not fit.
template <std::size_t N>
bool markListed(const QString& line, std::array<bool, N>& flags,
                std::optional<std::int32_t> (*convert)(const QString&))
{
    // Empty items are skipped, so an empty line or "1,,2" passes. For example, "0,1F" sets flags 0
    // and 31. Because N is one more than the page or row count, the number equal to that count is
    // accepted.
    for (const QString& item : line.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<std::int32_t> number = convert(item);
        if (!number || *number < 0 || static_cast<std::size_t>(*number) >= N)
            return false;
        flags[static_cast<std::size_t>(*number)] = true;
    }
    return true;
}

// Adapts Hex_Convert to the 32-bit converter signature that markListed takes. Row numbers
// therefore fail above 32767 before they are compared with the array size.
std::optional<std::int32_t> shortHexValue(const QString& text)
{
    const std::optional<std::int16_t> value = Hex_Convert(text);
    if (!value)
        return std::nullopt;
    return *value;
}

int countSet(const bool* first, int count)
{
    int set = 0;
    for (int index = 0; index < count; ++index)
        set += first[index] ? 1 : 0;
    return set;
}

}  // namespace

std::optional<std::int16_t> Hex_Convert(const QString& text)
{
    const std::optional<std::int32_t> value = hexValue(text);
    // "8000" is 32768, which is over 32767, so it gives nothing.
    if (!value || *value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(*value);
}

std::optional<std::int32_t> Hex_Convert2(const QString& text)
{
    return hexValue(text);
}

QStringList KrvRecordLines(const QByteArray& fileText)
{
    QStringList records;
    // Lone CRs do not end lines here. Empty lines never start with ":" and are dropped with the
    // others.
    for (QString& line : textLines(fileText, false)) {
        if (line.startsWith(QLatin1Char(':')))
            records.append(std::move(line));
    }
    return records;
}

KrvRecords ReadKrvFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, KrvErrors::fileNotFound};
    return {KrvRecordLines(file.readAll()), std::nullopt};
}

KrvRecordBytes ConvertKrvRecord(const QString& recordLine)
{
    const QString pairs = recordLine.mid(1);
    // The length test runs before any conversion. The limit of 51 bytes allows 102 characters
    // after the colon.
    if (pairs.size() % 2 != 0)
        return {{}, KrvErrors::invalidArgument};
    if (pairs.size() / 2 > kMaxRecordBytes)
        return {{}, KrvErrors::subscriptOutOfRange};
    QByteArray bytes;
    for (qsizetype at = 0; at < pairs.size(); at += 2) {
        const std::optional<std::int16_t> value = Hex_Convert(pairs.mid(at, 2));
        // Two characters can exceed 0xFF because non-digits add their own code. "GG" gives 71 × 16
        // + 71 = 1207 and is rejected.
        if (!value || *value > 0xFF)
            return {{}, KrvErrors::invalidArgument};
        bytes.append(static_cast<char>(*value));
    }
    return {bytes, std::nullopt};
}

std::optional<Krv2Image> LoadKrv2Image(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseKrv2Image(file.readAll());
}

std::optional<Krv2Image> ParseKrv2Image(const QByteArray& fileText)
{
    const std::vector<QString> lines = textLines(fileText, true);
    // The page and row lines must both be there, even when empty.
    if (lines.size() < 2)
        return std::nullopt;
    Krv2Image image;
    // Page 0 and row 0 are set before the lists are read, so they count even when not listed.
    image.PageUsed[0] = true;
    image.RowUsed[0] = true;
    if (!markListed(lines[0], image.PageUsed, &Hex_Convert2) || !markListed(lines[1], image.RowUsed, &shortHexValue))
        return std::nullopt;

    // next runs on across lines, so the data lines join into one byte stream whatever their
    // lengths. The size test stops it after kImageBytes + 1 bytes.
    std::size_t next = 0;
    for (std::size_t index = 2; index < lines.size(); ++index) {
        const QString& line = lines[index];
        // A line of odd length rejects the whole file. An empty line has even length and adds
        // nothing.
        if (line.size() % 2 != 0)
            return std::nullopt;
        for (qsizetype at = 0; at < line.size(); at += 2) {
            const std::optional<std::int16_t> value = Hex_Convert(line.mid(at, 2));
            if (!value || *value > 0xFF || next >= image.PageImage.size())
                return std::nullopt;
            image.PageImage[next++] = static_cast<std::uint8_t>(*value);
        }
    }
    // Only the first kPages and kRows flags are counted, which leaves the extra last entry out.
    image.UsedPages = countSet(image.PageUsed.data(), Krv2Image::kPages);
    image.UsedRows = countSet(image.RowUsed.data(), Krv2Image::kRows);
    return image;
}
