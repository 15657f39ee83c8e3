#include "platform/AviPlayer.h"

#include <QFile>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Limits far above any animation clip, so that a lying header cannot make us allocate without end.
constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
constexpr qint64 maxDecodedBytes = 64 * 1024 * 1024;
constexpr int maxDimension = 1024;
constexpr qsizetype maxFrames = 10000;
constexpr int minIntervalMs = 10;
constexpr int maxIntervalMs = 10000;
constexpr int fallbackIntervalMs = 100;

constexpr quint32 uncompressed = 0;
constexpr quint32 rle8 = 1;

struct Chunk {
    QByteArray id;
    qsizetype start = 0;  // first byte after the 8-byte header
    qsizetype size = 0;
};

quint32 readU32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 readU16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// The chunks between begin and end; false when one of them does not fit inside that span.
bool readChunks(const QByteArray& bytes, qsizetype begin, qsizetype end, std::vector<Chunk>& chunks)
{
    qsizetype at = begin;
    while (at < end) {
        if (end - at < 8)
            return false;
        const qint64 size = readU32(bytes, at + 4);
        if (size > end - at - 8)
            return false;
        chunks.push_back({bytes.mid(at, 4), at + 8, static_cast<qsizetype>(size)});
        // The pad byte after an odd-sized chunk may be missing at the very end.
        at += 8 + size + (size & 1);
    }
    return true;
}

bool isList(const QByteArray& bytes, const Chunk& chunk, const char* type)
{
    return chunk.id == "LIST" && chunk.size >= 4 && bytes.mid(chunk.start, 4) == type;
}

// The children of a LIST chunk; false when they do not fit inside it.
bool readListChildren(const QByteArray& bytes, const Chunk& list, std::vector<Chunk>& children)
{
    return readChunks(bytes, list.start + 4, list.start + list.size, children);
}

const Chunk* findChunk(const std::vector<Chunk>& chunks, const char* id)
{
    const auto it = std::find_if(chunks.begin(), chunks.end(), [id](const Chunk& chunk) { return chunk.id == id; });
    return it == chunks.end() ? nullptr : &*it;
}

struct VideoFormat {
    int streamNumber = -1;
    int width = 0;
    int height = 0;  // negative: rows stored top-down
    quint32 compression = 0;
    QList<QRgb> palette;
    quint32 scale = 0;
    quint32 rate = 0;
};

bool readBitmapFormat(const QByteArray& bytes, const Chunk& strf, VideoFormat& format)
{
    constexpr qsizetype bitmapHeaderSize = 40;
    if (strf.size < bitmapHeaderSize)
        return false;
    const qsizetype headerSize = readU32(bytes, strf.start);
    if (headerSize < bitmapHeaderSize || headerSize > strf.size)
        return false;
    format.width = static_cast<qint32>(readU32(bytes, strf.start + 4));
    format.height = static_cast<qint32>(readU32(bytes, strf.start + 8));
    const quint16 bitsPerPixel = readU16(bytes, strf.start + 14);
    format.compression = readU32(bytes, strf.start + 16);
    const quint32 coloursUsed = readU32(bytes, strf.start + 32);

    if (bitsPerPixel != 8 || (format.compression != uncompressed && format.compression != rle8))
        return false;
    if (format.width < 1 || format.width > maxDimension || format.height == 0 || format.height < -maxDimension
        || format.height > maxDimension)
        return false;
    if (format.compression == rle8 && format.height < 0)
        return false;  // compressed bitmaps are always stored bottom-up
    if (coloursUsed > 256)
        return false;

    const qsizetype colours = std::min<qsizetype>(coloursUsed == 0 ? 256 : coloursUsed, (strf.size - headerSize) / 4);
    format.palette = QList<QRgb>(256, qRgb(0, 0, 0));
    for (qsizetype i = 0; i < colours; ++i) {
        const auto* entry = reinterpret_cast<const uchar*>(bytes.constData() + strf.start + headerSize + 4 * i);
        format.palette[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    return true;
}

// The first video stream of the header list.
bool readVideoFormat(const QByteArray& bytes, const std::vector<Chunk>& headerChunks, VideoFormat& format)
{
    int streamNumber = 0;
    for (const Chunk& chunk : headerChunks) {
        if (!isList(bytes, chunk, "strl"))
            continue;
        std::vector<Chunk> streamChunks;
        if (!readListChildren(bytes, chunk, streamChunks))
            return false;
        const Chunk* strh = findChunk(streamChunks, "strh");
        const Chunk* strf = findChunk(streamChunks, "strf");
        if (strh && strh->size >= 28 && bytes.mid(strh->start, 4) == "vids") {
            if (!strf || !readBitmapFormat(bytes, *strf, format))
                return false;
            format.streamNumber = streamNumber;
            format.scale = readU32(bytes, strh->start + 20);
            format.rate = readU32(bytes, strh->start + 24);
            return true;
        }
        ++streamNumber;
    }
    return false;
}

int frameInterval(const QByteArray& bytes, const std::vector<Chunk>& headerChunks, const VideoFormat& format)
{
    qint64 intervalMs = 0;
    const Chunk* avih = findChunk(headerChunks, "avih");
    if (avih && avih->size >= 4)
        intervalMs = (qint64{readU32(bytes, avih->start)} + 500) / 1000;
    if (intervalMs <= 0 && format.scale > 0 && format.rate > 0)
        intervalMs = (qint64{format.scale} * 1000 + format.rate / 2) / format.rate;
    if (intervalMs <= 0)
        intervalMs = fallbackIntervalMs;
    return static_cast<int>(std::clamp<qint64>(intervalMs, minIntervalMs, maxIntervalMs));
}

// Paints an RLE8 stream over the previous frame: skipped pixels keep their colour. Pixels beyond the
// frame are dropped and the stream may end early.
void decodeRle8(const uchar* data, qsizetype size, QImage& canvas)
{
    const qint64 width = canvas.width();
    const qint64 height = canvas.height();
    uchar* const bits = canvas.bits();
    const qsizetype bytesPerLine = canvas.bytesPerLine();
    qint64 x = 0;
    qint64 rowFromBottom = 0;
    auto put = [&](uchar index) {
        if (x < width && rowFromBottom < height)
            bits[(height - 1 - rowFromBottom) * bytesPerLine + x] = index;
        ++x;
    };

    qsizetype at = 0;
    while (size - at >= 2 && rowFromBottom < height) {
        const uchar count = data[at];
        const uchar value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(value);
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++rowFromBottom;
            break;
        case 1:  // end of bitmap
            return;
        case 2:  // move right and up
            if (size - at < 2)
                return;
            x += data[at];
            rowFromBottom += data[at + 1];
            at += 2;
            break;
        default: {  // literal pixels, padded to an even count
            const qsizetype literal = std::min<qsizetype>(value, size - at);
            for (qsizetype i = 0; i < literal; ++i)
                put(data[at + i]);
            at += value + (value & 1);
            break;
        }
        }
    }
}

bool decodeUncompressed(const uchar* data, qsizetype size, QImage& canvas, bool topDown)
{
    const int width = canvas.width();
    const int height = canvas.height();
    const qsizetype stride = (width + 3) / 4 * 4;
    if (size < stride * height)
        return false;
    for (int row = 0; row < height; ++row)
        std::memcpy(canvas.scanLine(topDown ? row : height - 1 - row), data + row * stride, width);
    return true;
}

bool isFrameChunk(const Chunk& chunk, const QByteArray& streamPrefix)
{
    return chunk.id.startsWith(streamPrefix) && (chunk.id.endsWith("db") || chunk.id.endsWith("dc"));
}

// The movie list's frame chunks of the stream, in order, looking into "rec " groups.
bool collectFrameChunks(const QByteArray& bytes, const std::vector<Chunk>& movieChunks, const QByteArray& streamPrefix,
                        std::vector<Chunk>& frameChunks)
{
    for (const Chunk& chunk : movieChunks) {
        if (isList(bytes, chunk, "rec ")) {
            std::vector<Chunk> group;
            if (!readListChildren(bytes, chunk, group))
                return false;
            std::copy_if(group.begin(), group.end(), std::back_inserter(frameChunks),
                         [&](const Chunk& member) { return isFrameChunk(member, streamPrefix); });
        } else if (isFrameChunk(chunk, streamPrefix)) {
            frameChunks.push_back(chunk);
        }
    }
    return true;
}

}  // namespace

AviClip decodeAvi(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "AVI ")
        return {};
    const qint64 riffSize = readU32(bytes, 4);
    if (riffSize < 4 || riffSize > bytes.size() - 8)
        return {};

    std::vector<Chunk> topChunks;
    if (!readChunks(bytes, 12, 8 + riffSize, topChunks))
        return {};
    const auto headerList = std::find_if(topChunks.begin(), topChunks.end(),
                                         [&](const Chunk& chunk) { return isList(bytes, chunk, "hdrl"); });
    const auto movieList = std::find_if(topChunks.begin(), topChunks.end(),
                                        [&](const Chunk& chunk) { return isList(bytes, chunk, "movi"); });
    std::vector<Chunk> headerChunks;
    std::vector<Chunk> movieChunks;
    VideoFormat format;
    if (headerList == topChunks.end() || movieList == topChunks.end()
        || !readListChildren(bytes, *headerList, headerChunks) || !readListChildren(bytes, *movieList, movieChunks)
        || !readVideoFormat(bytes, headerChunks, format))
        return {};

    std::vector<Chunk> frameChunks;
    if (!collectFrameChunks(bytes, movieChunks, QByteArray::number(format.streamNumber).rightJustified(2, '0'),
                            frameChunks))
        return {};

    const int height = std::abs(format.height);
    const qint64 frameBytes = qint64{format.width} * height;
    if (static_cast<qsizetype>(frameChunks.size()) > maxFrames
        || frameBytes * static_cast<qint64>(frameChunks.size()) > maxDecodedBytes)
        return {};

    QImage canvas(format.width, height, QImage::Format_Indexed8);
    canvas.setColorTable(format.palette);
    canvas.fill(0);
    AviClip clip;
    for (const Chunk& chunk : frameChunks) {
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData() + chunk.start);
        // An empty chunk repeats the previous frame.
        if (chunk.size > 0) {
            if (format.compression == rle8)
                decodeRle8(data, chunk.size, canvas);
            else if (!decodeUncompressed(data, chunk.size, canvas, format.height < 0))
                return {};
        }
        clip.frames.push_back(canvas.copy());
    }
    if (!clip.frames.empty())
        clip.frameIntervalMs = frameInterval(bytes, headerChunks, format);
    return clip;
}

AviPlayer::AviPlayer(QWidget* parent) : QWidget(parent)
{
    connect(&timer_, &QTimer::timeout, this, &AviPlayer::showNextFrame);
}

bool AviPlayer::open(const QString& path)
{
    stop();
    clip_ = {};
    currentFrame_ = 0;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxFileBytes)
        clip_ = decodeAvi(file.readAll());
    updateGeometry();
    update();
    return frameCount() > 0;
}

void AviPlayer::play()
{
    if (frameCount() > 0 && !isPlaying())
        timer_.start(clip_.frameIntervalMs);
}

void AviPlayer::stop()
{
    timer_.stop();
}

QSize AviPlayer::sizeHint() const
{
    return clip_.frames.empty() ? QWidget::sizeHint() : clip_.frames.front().size();
}

void AviPlayer::paintEvent(QPaintEvent*)
{
    if (clip_.frames.empty())
        return;
    const QImage& frame = clip_.frames[static_cast<size_t>(currentFrame_)];
    QPainter painter(this);
    painter.drawImage(QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2), frame);
}

void AviPlayer::showNextFrame()
{
    currentFrame_ = (currentFrame_ + 1) % frameCount();
    update();
}
