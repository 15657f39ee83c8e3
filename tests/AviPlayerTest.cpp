/*
 * Tests the AVI decoding and the player in three ways. A clip built beside the test program must
 * decode into 16 to 24 equal-sized frames, each different from the one before. A small RLE8 clip
 * assembled in memory must show each frame painted over the previous one. Every damaged variant in
 * a table must decode to no frames. The small helpers lay out little-endian fields, padded chunks
 * and lists as RIFF expects, so the in-memory clip and the damages can aim at exact byte offsets.
 */
#include "platform/AviPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString builtClipPath()
{
    // The clip is looked up in the test executable's own folder, so it must be copied there beside
    // the binary.
    return QCoreApplication::applicationDirPath() + "/filecopy.avi";
}

QByteArray builtClip()
{
    QFile file(builtClipPath());
    // A missing or unreadable file gives an empty array, which each caller turns into an assertion
    // failure with a message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray u16(quint16 value)
{
    QByteArray bytes(2, '\0');
    // The low byte comes first: u32(50000) gives the bytes 50 C3 00 00.
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray bytes = QByteArray(id) + u32(static_cast<quint32>(body.size())) + body;
    // The size field keeps the unpadded length, and an odd body gets one zero byte after it. A
    // 5-byte body therefore makes 4 + 4 + 5 + 1 = 14 bytes.
    if (body.size() % 2)
        bytes += '\0';
    return bytes;
}

QByteArray list(const char* type, const QByteArray& children)
{
    // The list type sits at the start of the LIST body, so the list's size counts those four bytes
    // too.
    return chunk("LIST", QByteArray(type) + children);
}

// A 4 x 3 RLE8 clip at 20 frames a second with the palette black, red, green, blue.
QByteArray rle8Clip(const std::vector<QByteArray>& frames)
{
    // The main header starts with the microseconds per frame: 50000 µs, the 50 ms checked at the
    // end of the RLE8 test.
    const QByteArray avih = u32(50000) + QByteArray(52, '\0');
    // "vids" and "mrle" fill the stream type and handler, and twelve zero bytes skip to the scale
    // and rate fields. A rate of 20 over a scale of 1 also gives 50 ms a frame.
    const QByteArray strh = QByteArray("vidsmrle") + QByteArray(12, '\0') + u32(1) + u32(20) + QByteArray(28, '\0');
    // A 40-byte bitmap header: width 4, height 3, 1 plane, 8 bits, compression 1 (RLE8), zero
    // image size and resolutions, 4 colours used. Then come four palette entries stored blue,
    // green, red, reserved.
    const QByteArray strf = u32(40) + u32(4) + u32(3) + u16(1) + u16(8) + u32(1) + u32(0) + u32(0) + u32(0) + u32(4)
        + u32(0) + QByteArray::fromHex("00000000" "0000ff00" "00ff0000" "ff000000");
    QByteArray movie;
    for (const QByteArray& frame : frames)
        movie += chunk("00dc", frame);
    return chunk("RIFF", QByteArray("AVI ") + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)))
                             + list("movi", movie));
}

// Palette indices row by row from the top, rows separated by "/".
QString indices(const QImage& frame)
{
    // A positive bitmap height stores rows bottom-up, but this walk starts at y = 0, the top. So
    // the first group in the result is the last row the RLE data paints.
    QStringList rows;
    for (int y = 0; y < frame.height(); ++y) {
        QString row;
        for (int x = 0; x < frame.width(); ++x)
            row += QString::number(frame.pixelIndex(x, y));
        rows << row;
    }
    return rows.join('/');
}

TEST(AviDecoding, BuiltClipDecodesToMovingFrames)
{
    const QByteArray bytes = builtClip();
    ASSERT_FALSE(bytes.isEmpty()) << "no filecopy.avi in the program folder";
    const AviClip clip = decodeAvi(bytes);

    ASSERT_GE(clip.frames.size(), 16u);
    EXPECT_LE(clip.frames.size(), 24u);
    EXPECT_GT(clip.frameIntervalMs, 0);
    const QSize size = clip.frames.front().size();
    EXPECT_FALSE(size.isEmpty());
    for (size_t i = 1; i < clip.frames.size(); ++i) {
        EXPECT_EQ(clip.frames[i].size(), size) << "frame " << i;
        // Frames compare by pixels, so two equal neighbours would mean the clip does not animate.
        EXPECT_NE(clip.frames[i], clip.frames[i - 1]) << "frame " << i << " does not move";
    }
}

TEST(AviDecoding, Rle8FramesPaintOverThePreviousFrame)
{
    const std::vector<QByteArray> frames = {
        // bottom row: four of red; middle: literal green blue green (padded), one red; top: two blue, two green
        QByteArray::fromHex("0401" "0000" "0003020302 00" "0101" "0000" "0203" "0202" "0001"),
        // skip two right and one up, one black pixel there, the rest stays
        QByteArray::fromHex("00020201" "0100" "0001"),
        // empty: the same picture again
        QByteArray(),
        // a run far wider than the frame is cut at its edge
        QByteArray::fromHex("c803" "0001"),
    };
    const AviClip clip = decodeAvi(rle8Clip(frames));

    ASSERT_EQ(clip.frames.size(), 4u);
    // The first frame's rows read top, middle, bottom: the bottom run of 1s, then the padded
    // literal 2 3 2 plus one 1, then 3 3 2 2.
    EXPECT_EQ(indices(clip.frames[0]), "3322/2321/1111");
    // The delta starts from the bottom-left pixel, so two right and one up lands on column 2 of
    // the middle row: 2321 becomes 2301.
    EXPECT_EQ(indices(clip.frames[1]), "3322/2301/1111");
    EXPECT_EQ(indices(clip.frames[2]), "3322/2301/1111");
    // The run of 200 (C8h) pixels of index 3 fills only the bottom row's four pixels, and the rows
    // above keep frame 2.
    EXPECT_EQ(indices(clip.frames[3]), "3322/2301/3333");
    // The palette entry bytes 00 00 FF 00 are blue, green, red, reserved, so index 1 comes out as
    // pure red.
    EXPECT_EQ(clip.frames[0].color(1), qRgb(255, 0, 0));
    EXPECT_EQ(clip.frames[0].color(3), qRgb(0, 0, 255));
    EXPECT_EQ(clip.frameIntervalMs, 50);
}

struct Damage {
    const char* name;
    std::function<QByteArray(QByteArray)> apply;
};

void setU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// Overwrites the size of the first chunk with the given id.
std::function<QByteArray(QByteArray)> chunkSize(const char* id, quint32 size)
{
    return [id, size](QByteArray bytes) {
        // indexOf finds the first occurrence, so "LIST" reaches the header list before the movie
        // list; +4 skips the id to the size.
        setU32(bytes, bytes.indexOf(id) + 4, size);
        return bytes;
    };
}

// Overwrites a 32-bit field of the stream format (offsets of the bitmap header).
std::function<QByteArray(QByteArray)> formatField(qsizetype offset, quint32 value)
{
    return [offset, value](QByteArray bytes) {
        // The +8 skips the chunk id and size to the bitmap header. Offset 4 is the width, 8 the
        // height, 16 the compression and 32 the number of colours used.
        setU32(bytes, bytes.indexOf("strf") + 8 + offset, value);
        return bytes;
    };
}

class DamagedClip : public testing::TestWithParam<Damage> {};

TEST_P(DamagedClip, GivesNoFrames)
{
    const QByteArray bytes = builtClip();
    ASSERT_FALSE(bytes.isEmpty()) << "no filecopy.avi in the program folder";
    // The undamaged clip must yield frames first, so an empty result below can only come from the
    // damage.
    ASSERT_FALSE(decodeAvi(bytes).frames.empty());
    EXPECT_TRUE(decodeAvi(GetParam().apply(bytes)).frames.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedClip,
    testing::Values(
        Damage{"Empty", [](const QByteArray&) { return QByteArray(); }},
        Damage{"OnlyTheRiffHeader", [](const QByteArray& bytes) { return bytes.left(12); }},
        Damage{"CutInTheStreamFormat", [](const QByteArray& bytes) { return bytes.left(bytes.indexOf("strf") + 20); }},
        Damage{"CutAmongTheFrames", [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); }},
        Damage{"LastByteMissing", [](const QByteArray& bytes) { return bytes.chopped(1); }},
        Damage{"NotRiff", [](const QByteArray&) { return randomBytes(4096, 7); }},
        Damage{"GarbageInsideRiff",
               [](const QByteArray&) { return QByteArray("RIFF") + u32(4 + 4096) + QByteArray("AVI ") + randomBytes(4096, 7); }},
        Damage{"RiffSizeBeyondTheFile", chunkSize("RIFF", 0xFFFFFFF0)},
        Damage{"HeaderListBeyondTheFile", chunkSize("LIST", 0x7FFFFFFF)},
        Damage{"StreamFormatBeyondItsList", chunkSize("strf", 0xFFFFFF00)},
        Damage{"StreamFormatTooShort", chunkSize("strf", 12)},
        Damage{"FrameBeyondTheMovieList", chunkSize("00db", 0xFFFFFFF8)},
        Damage{"FrameShorterThanItsRows", chunkSize("00db", 10)},
        Damage{"TwentyFourBitPixels", [](QByteArray bytes) {
                   // Offset 14 is the low byte of the 16-bit bit count, here changed from 8 to 24.
                   bytes[bytes.indexOf("strf") + 8 + 14] = 24;
                   return bytes;
               }},
        Damage{"Rle4Compression", formatField(16, 2)},
        Damage{"AbsurdWidth", formatField(4, 1000000)},
        Damage{"AbsurdHeight", formatField(8, static_cast<quint32>(-2000000))},
        Damage{"TooManyColours", formatField(32, 100000)},
        Damage{"NoVideoStream", [](QByteArray bytes) { return bytes.replace("vids", "auds"); }},
        Damage{"FramesOfAnotherStream", [](QByteArray bytes) { return bytes.replace("00db", "01db"); }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(AviPlayer, PlaysAClipAndStaysEmptyAndStoppedForAnUnreadableOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString garbagePath = folder.filePath("garbage.avi");
    QFile garbage(garbagePath);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(randomBytes(1000, 7));
    garbage.close();

    AviPlayer player;
    ASSERT_TRUE(player.open(builtClipPath()));
    EXPECT_EQ(player.frameCount(), static_cast<int>(decodeAvi(builtClip()).frames.size()));
    EXPECT_FALSE(player.isPlaying());
    player.play();
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());

    // The three paths are a missing file, a file of random bytes and a folder. Each round starts
    // from an open, playing clip, so a failed open must visibly drop the frames and stop, and a
    // later play must stay stopped.
    for (const QString& path : {folder.filePath("missing.avi"), garbagePath, folder.path()}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(player.open(builtClipPath()));
        player.play();
        EXPECT_FALSE(player.open(path));
        EXPECT_EQ(player.frameCount(), 0);
        EXPECT_FALSE(player.isPlaying());
        player.play();
        EXPECT_FALSE(player.isPlaying());
    }
}

}  // namespace
