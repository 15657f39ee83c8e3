#include "field_tools/SoundFiles.h"

#include "core/NumberText.h"
#include "core/XmlHelpers.h"
#include "platform/RiffReader.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <pugixml.hpp>

#include <array>

namespace SoundFiles {
namespace {

// The format chunk is read into an area of this size; a larger chunk is refused.
constexpr qint64 kFormatAreaSize = 50;
// The fields up to the bits per sample; a shorter format chunk cannot be judged.
constexpr quint32 kFormatFieldsNeeded = 16;
constexpr quint16 kAcceptedBits = 8;
constexpr quint16 kAcceptedChannels = 1;

enum WaveCode {
    kWrongFormat = 1,
    kCannotOpen = 2,
    kNotWave = 3,
    kNoFormatChunk = 4,
    kFormatUnreadable = 5,
    kNoDataChunk = 6,
};

WaveFormat formatFromArea(const std::array<char, kFormatAreaSize>& area)
{
    WaveFormat format;
    format.formatTag = qFromLittleEndian<quint16>(area.data());
    format.channels = qFromLittleEndian<quint16>(area.data() + 2);
    format.samplesPerSecond = qFromLittleEndian<quint32>(area.data() + 4);
    format.averageBytesPerSecond = qFromLittleEndian<quint32>(area.data() + 8);
    format.blockAlign = qFromLittleEndian<quint16>(area.data() + 12);
    format.bitsPerSample = qFromLittleEndian<quint16>(area.data() + 14);
    format.extraSize = qFromLittleEndian<quint16>(area.data() + 16);
    return format;
}

}  // namespace

WaveCheck checkWaveFile(const QString& path)
{
    WaveCheck check;
    RiffReader reader;
    if (path.isEmpty() || !reader.open(path)) {
        check.code = kCannotOpen;
        return check;
    }
    const std::optional<RiffReader::Chunk> riff = reader.descendIntoRiff(RiffReader::fourCC("WAVE"));
    if (!riff) {
        check.code = kNotWave;
        return check;
    }
    const std::optional<RiffReader::Chunk> formatChunk = reader.descendIntoChunk(RiffReader::fourCC("fmt "), *riff);
    if (!formatChunk) {
        check.code = kNoFormatChunk;
        return check;
    }
    std::array<char, kFormatAreaSize> area {};
    if (formatChunk->size > kFormatAreaSize || formatChunk->size < kFormatFieldsNeeded
        || reader.read(area.data(), formatChunk->size) != formatChunk->size) {
        check.code = kFormatUnreadable;
        return check;
    }
    reader.ascend(*formatChunk);
    check.format = formatFromArea(area);
    if (check.format.bitsPerSample != kAcceptedBits || check.format.channels != kAcceptedChannels
        || check.format.samplesPerSecond != kSampleRate) {
        check.code = kWrongFormat;
        return check;
    }
    const std::optional<RiffReader::Chunk> data = reader.descendIntoChunk(RiffReader::fourCC("data"), *riff);
    if (!data) {
        check.code = kNoDataChunk;
        return check;
    }
    check.dataOffset = reader.position();
    check.dataLength = data->size;
    return check;
}

QString waveErrorText(int code)
{
    switch (code) {
    case kWrongFormat: return QStringLiteral("Only Mono, 8 bit, 22khz wave files supported.");
    case kCannotOpen: return QStringLiteral("Unable to open file.");
    case kNotWave: return QStringLiteral("Not a Wave file.");
    case kNoFormatChunk: return QStringLiteral("Unable to retrieve format chunk");
    case kFormatUnreadable: return QStringLiteral("Error reading format");
    case kNoDataChunk: return QStringLiteral("No Wave File Open");
    default: return {};
    }
}

QString GetExtension(const QString& fileName)
{
    return fileName.right(3).toLower();
}

AudioExtent audioExtent(const QString& path)
{
    AudioExtent extent;
    if (GetExtension(path) == QLatin1String("wav")) {
        const WaveCheck check = checkWaveFile(path);
        extent.waveError = check.code;
        extent.offset = check.dataOffset;
        extent.length = check.dataLength;
        return extent;
    }
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        extent.waveError = kCannotOpen;
    else
        extent.length = info.size();
    return extent;
}

int pagesForBytes(qint64 bytes)
{
    return static_cast<int>(NumberText::roundHalfEven(static_cast<double>(bytes) / kPageSize).value_or(0));
}

std::optional<QByteArray> soundPages(const QString& path, const AudioExtent& extent)
{
    const int pages = pagesForBytes(extent.length);
    if (pages == 0)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(extent.offset))
        return std::nullopt;
    const qint64 audioBytes = static_cast<qint64>(pages - 1) * kPageSize;
    QByteArray bytes = file.read(audioBytes);
    if (bytes.size() != audioBytes)
        return std::nullopt;
    bytes.append(kPageSize, kSilence);
    return bytes;
}

int pagesOfFile(const QString& path)
{
    const AudioExtent extent = audioExtent(path);
    return extent.waveError == 0 ? pagesForBytes(extent.length) : 0;
}

SoundList loadSoundList(const QString& path)
{
    SoundList list;
    pugi::xml_document document;
    if (!document.load_file(QFile::encodeName(path).constData()) || !document.document_element())
        return list;
    const pugi::xpath_node definition = document.document_element().select_node(".//sound_list_definition");
    // A file without a definition is no sound-list file at all.
    if (!definition)
        return list;
    list.opened = true;
    for (const pugi::xpath_node& entry : definition.node().select_nodes(".//sounds/sound_entry"))
        list.events.append(GetNodeText(entry.node(), QStringLiteral("name"), QStringLiteral("0")));
    return list;
}

QByteArray playListText(const QStringList& files)
{
    QByteArray text;
    for (const QString& file : files)
        text += '"' + file.toUtf8() + "\"\r\n";
    return text;
}

std::optional<QStringList> readPlayList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    QStringList values;
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        QString value;
        if (at < text.size() && text[at] == u'"') {
            const qsizetype close = text.indexOf(u'"', at + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            value = text.mid(at + 1, end - at - 1);
            at = end + 1;
            // Whatever follows the closing quote up to the separator is not part of the value.
            while (at < text.size() && text[at] != u',' && !isLineEnd(text[at]))
                ++at;
        } else {
            const qsizetype start = at;
            while (at < text.size() && text[at] != u',' && !isLineEnd(text[at]))
                ++at;
            value = text.mid(start, at - start).trimmed();
        }
        if (!value.isEmpty())
            values.append(value);
        // One separator: a comma, or a line end (CR LF counts once).
        if (at < text.size() && text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n')
            ++at;
        ++at;
    }
    return values;
}

QString utilisationText(double seconds, int capacitySeconds, const QLocale& locale)
{
    const QString total = locale.toString(seconds, 'f', 2);
    if (seconds > capacitySeconds) {
        return QStringLiteral("Sound Chip Utilisation: ") + total + QStringLiteral(" seconds.")
               + QStringLiteral("  Error! Sounds too long!");
    }
    return QStringLiteral("Sound Chip Utilisation: ") + total + QStringLiteral(" seconds, ")
           + locale.toString(seconds / capacitySeconds * 100, 'f', 2) + locale.percent() + QLatin1Char('.');
}

}  // namespace SoundFiles
