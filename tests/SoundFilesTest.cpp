// The sound recorder's files: the WAV check on files made by sox, sound lists, play lists and
// the utilisation text.
#include "field_tools/SoundFiles.h"
#include "platform/Folders.h"
#include "tests/SoundFixtures.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SoundFilesTest : public testing::Test {
protected:
    QString soxWave(const QString& name, const QStringList& format, double seconds = 0.05) const
    {
        return ::soxWave(folder_.filePath(name), format, seconds);
    }
    QString accepted(const QString& name = QStringLiteral("ok.wav"), double seconds = 0.05) const
    {
        return soxWave(name, recorderWaveFormat(), seconds);
    }
    // The audio bytes sox itself puts in a raw file.
    QByteArray soxRawAudio(const QString& wave) const
    {
        const QString raw = folder_.filePath(QStringLiteral("audio.raw"));
        QProcess sox;
        sox.start(QStringLiteral("sox"), {wave, QStringLiteral("-t"), QStringLiteral("raw"), raw});
        sox.waitForFinished(10000);
        return readWholeFile(raw);
    }
    QString variant(const QString& name, const QByteArray& bytes) const
    {
        const QString path = folder_.filePath(name);
        writeWholeFile(path, bytes);
        return path;
    }

    QTemporaryDir folder_;
};

TEST_F(SoundFilesTest, AcceptsEightBitMono22050AndFindsItsAudio)
{
    const QString wave = accepted();
    const SoundFiles::WaveCheck check = SoundFiles::checkWaveFile(wave);
    ASSERT_TRUE(check.accepted()) << check.code;
    EXPECT_EQ(check.format.bitsPerSample, 8);
    EXPECT_EQ(check.format.channels, 1);
    EXPECT_EQ(check.format.samplesPerSecond, 22050U);
    const QByteArray audio = soxRawAudio(wave);
    ASSERT_FALSE(audio.isEmpty());
    EXPECT_EQ(check.dataLength, static_cast<quint32>(audio.size()));
    EXPECT_EQ(readWholeFile(wave).mid(check.dataOffset, check.dataLength), audio);

    const SoundFiles::AudioExtent extent = SoundFiles::audioExtent(wave);
    const std::optional<QByteArray> pages = SoundFiles::soundPages(wave, extent);
    ASSERT_TRUE(pages);
    EXPECT_EQ(*pages, audio.left(3 * 256) + QByteArray(256, '\x80'));  // 1103 bytes: 4 pages
}

TEST_F(SoundFilesTest, RefusesOtherFormatsWithCodeOne)
{
    const std::vector<std::pair<const char*, QStringList>> cases {
        {"16-bit", {"-r", "22050", "-b", "16", "-c", "1", "-e", "signed-integer"}},
        {"stereo", {"-r", "22050", "-b", "8", "-c", "2", "-e", "unsigned-integer"}},
        {"44100 Hz", {"-r", "44100", "-b", "8", "-c", "1", "-e", "unsigned-integer"}},
        {"11025 Hz", {"-r", "11025", "-b", "8", "-c", "1", "-e", "unsigned-integer"}},
    };
    for (const auto& [name, format] : cases) {
        const SoundFiles::WaveCheck check = SoundFiles::checkWaveFile(soxWave(QStringLiteral("other.wav"), format));
        EXPECT_EQ(check.code, 1) << name;
    }
    EXPECT_EQ(SoundFiles::waveErrorText(1), QStringLiteral("Only Mono, 8 bit, 22khz wave files supported."));
}

TEST_F(SoundFilesTest, DamagedFilesAreRefusedWithinTheFile)
{
    const QByteArray good = readWholeFile(accepted());
    const qsizetype formatAt = good.indexOf("fmt ");
    const qsizetype dataAt = good.indexOf("data");
    ASSERT_GT(formatAt, 0);
    ASSERT_GT(dataAt, formatAt);
    const auto withSize = [&good](qsizetype chunkAt, quint32 size) {
        QByteArray bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[chunkAt + 4 + i] = static_cast<char>(size >> (8 * i));
        return bytes;
    };
    QByteArray noData = good;
    noData.replace(dataAt, 4, "junk");

    const std::vector<std::pair<const char*, std::pair<QByteArray, int>>> cases {
        {"no data chunk", {noData, 6}},
        {"cut inside the audio", {good.left(dataAt + 8 + 300), 3}},
        {"data size beyond the file", {withSize(dataAt, 0x7FFFFFF0), 6}},
        {"format size beyond the file", {withSize(formatAt, 0x10000), 4}},
        {"format chunk of 60 bytes", {withSize(formatAt, 60), 5}},
        {"format chunk of 8 bytes", {withSize(formatAt, 8), 5}},
        {"RIFF size beyond the file", {withSize(0, 0x7FFFFFF0), 3}},
        {"cut inside the header", {good.left(10), 3}},
        {"not RIFF at all", {randomBytes(500), 3}},
        {"empty file", {QByteArray(), 3}},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(SoundFiles::checkWaveFile(variant(QStringLiteral("damaged.wav"), file.first)).code, file.second) << name;
    EXPECT_EQ(SoundFiles::checkWaveFile(folder_.filePath(QStringLiteral("missing.wav"))).code, 2);
    EXPECT_EQ(SoundFiles::waveErrorText(6), QStringLiteral("No Wave File Open"));
}

// A RIFF chunk: id, little-endian size, contents and the pad byte after odd contents.
QByteArray riffChunk(const char (&id)[5], const QByteArray& contents)
{
    QByteArray chunk(id, 4);
    const auto size = static_cast<quint32>(contents.size());
    for (int i = 0; i < 4; ++i)
        chunk += static_cast<char>(size >> (8 * i));
    chunk += contents;
    if (contents.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

// Metadata and other chunks, as recorders and editors write them, may stand anywhere among the
// chunks the check looks for.
TEST_F(SoundFilesTest, OtherChunksAroundFormatAndDataAreSkipped)
{
    // 8-bit mono PCM at 22050 samples per second.
    const QByteArray format = QByteArray::fromHex("0100" "0100" "22560000" "22560000" "0100" "0800");
    const QByteArray audio = randomBytes(301, 5);
    const QByteArray list = riffChunk("LIST", "INFO" + riffChunk("ISFT", "Recorder 2.1") + riffChunk("INAM", "Shot"));
    const QByteArray oddList = riffChunk("LIST", "INFO" + riffChunk("ICMT", "odd"));
    const QByteArray fact = riffChunk("fact", QByteArray::fromHex("2d010000"));
    const QByteArray junk = riffChunk("JUNK", QByteArray(27, '\0'));
    const QByteArray fmt = riffChunk("fmt ", format);
    const QByteArray data = riffChunk("data", audio);

    const std::vector<std::pair<const char*, QByteArray>> cases {
        {"LIST before fmt", list + fmt + data},
        {"LIST between fmt and data", fmt + list + data},
        {"LIST after data", fmt + data + list},
        {"odd LIST with its pad byte before fmt", oddList + fmt + data},
        {"LIST before and after fmt", list + fmt + oddList + data + list},
        {"JUNK before fmt, fact and LIST before data", junk + fmt + fact + list + data},
        {"fact and odd JUNK between fmt and data", fmt + fact + junk + data + oddList},
    };
    for (const auto& [name, chunks] : cases) {
        const QByteArray file = riffChunk("RIFF", "WAVE" + chunks);
        const SoundFiles::WaveCheck check = SoundFiles::checkWaveFile(variant(QStringLiteral("tagged.wav"), file));
        EXPECT_TRUE(check.accepted()) << name << ": code " << check.code;
        EXPECT_EQ(check.format.samplesPerSecond, 22050U) << name;
        EXPECT_EQ(check.dataLength, static_cast<quint32>(audio.size())) << name;
        EXPECT_EQ(file.mid(check.dataOffset, check.dataLength), audio) << name;
    }
}

TEST_F(SoundFilesTest, RawFilesCountTheirWholeLengthAndWaveFilesTheirDataChunk)
{
    EXPECT_EQ(SoundFiles::GetExtension(QStringLiteral("/a/Shot.WAV")), QStringLiteral("wav"));
    EXPECT_EQ(SoundFiles::GetExtension(QStringLiteral("/a/shot.pcm")), QStringLiteral("pcm"));
    const QString raw = variant(QStringLiteral("shot.raw"), randomBytes(640));
    EXPECT_EQ(SoundFiles::audioExtent(raw).length, 640);
    EXPECT_EQ(SoundFiles::pagesOfFile(raw), 2);
    // A WAV file of one second: 22050 audio bytes, 86 pages, whatever its headers add.
    EXPECT_EQ(SoundFiles::pagesOfFile(accepted(QStringLiteral("second.wav"), 1.0)), 86);
    EXPECT_EQ(SoundFiles::pagesOfFile(folder_.filePath(QStringLiteral("gone.raw"))), 0);
    EXPECT_EQ(SoundFiles::audioExtent(folder_.filePath(QStringLiteral("gone.raw"))).waveError, 2);
}

TEST_F(SoundFilesTest, SoundListsGiveTheirEntriesInDocumentOrder)
{
    QByteArray forty = "<sound_defintions><other><sound_list_definition><sounds>";
    for (int entry = 1; entry <= 40; ++entry) {
        forty += entry == 7 ? QByteArray("<sound_entry><description>nameless</description></sound_entry>")
                            : "<sound_entry><group><name>Event " + QByteArray::number(entry) + "</name></group></sound_entry>";
        if (entry == 20)
            forty += "</sounds><sounds>";
    }
    forty += "</sounds></sound_list_definition><sound_list_definition><sounds><sound_entry><name>second list</name>"
             "</sound_entry></sounds></sound_list_definition></other></sound_defintions>";
    const SoundFiles::SoundList list = SoundFiles::loadSoundList(variant(QStringLiteral("forty.xml"), forty));
    ASSERT_TRUE(list.opened);
    ASSERT_EQ(list.events.size(), 40);
    EXPECT_EQ(list.events[0], QStringLiteral("Event 1"));
    EXPECT_EQ(list.events[6], QStringLiteral("0"));
    EXPECT_EQ(list.events[39], QStringLiteral("Event 40"));

    for (const QByteArray& broken : {QByteArray("<sound_defintions><sounds>"), QByteArray(),
                                     QByteArray("<sound_defintions><sounds><sound_entry><name>x</name></sound_entry>"
                                                "</sounds></sound_defintions>")})
        EXPECT_FALSE(SoundFiles::loadSoundList(variant(QStringLiteral("broken.xml"), broken)).opened);
    EXPECT_FALSE(SoundFiles::loadSoundList(folder_.filePath(QStringLiteral("none.xml"))).opened);
}

TEST_F(SoundFilesTest, ShippedSoundListsNameEverySoundEvent)
{
    for (const char* name : {"sound_list_mainboard.xml", "sound_list_mordanth.xml"}) {
        const SoundFiles::SoundList list =
            SoundFiles::loadSoundList(Folders::programFolder() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(list.opened) << name;
        EXPECT_GE(list.events.size(), 20) << name;
        EXPECT_LE(list.events.size(), SoundFiles::kMaxRows) << name;
        EXPECT_FALSE(list.events.contains(QStringLiteral("0"))) << name;
        QStringList distinct = list.events;
        EXPECT_EQ(distinct.removeDuplicates(), 0) << name;
    }
}

TEST_F(SoundFilesTest, PlayListsRoundTripAndReadLooseValues)
{
    const QStringList files {QStringLiteral("/s/a b.wav"), QString(), QStringLiteral("/s/c,d.raw")};
    const QByteArray text = SoundFiles::playListText(files);
    EXPECT_EQ(text, QByteArray("\"/s/a b.wav\"\r\n\"\"\r\n\"/s/c,d.raw\"\r\n"));
    const std::optional<QStringList> back = SoundFiles::readPlayList(variant(QStringLiteral("list.txt"), text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (QStringList {QStringLiteral("/s/a b.wav"), QStringLiteral("/s/c,d.raw")}));

    const std::optional<QStringList> loose =
        SoundFiles::readPlayList(variant(QStringLiteral("loose.txt"), "  one.raw , \"two.wav\",,three.pcm\n\nfour\r"));
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, (QStringList {QStringLiteral("one.raw"), QStringLiteral("two.wav"), QStringLiteral("three.pcm"),
                                    QStringLiteral("four")}));
    EXPECT_FALSE(SoundFiles::readPlayList(folder_.filePath(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(SoundFiles::readPlayList(folder_.path()));
}

TEST_F(SoundFilesTest, UtilisationInTheUsersNumberFormat)
{
    const QLocale point(QLocale::English, QLocale::UnitedKingdom);
    const QLocale comma(QLocale::German, QLocale::Germany);
    EXPECT_EQ(SoundFiles::utilisationText(45, 90, point), QStringLiteral("Sound Chip Utilisation: 45.00 seconds, 50.00%."));
    EXPECT_EQ(SoundFiles::utilisationText(0.5, 90, point), QStringLiteral("Sound Chip Utilisation: 0.50 seconds, 0.56%."));
    EXPECT_EQ(SoundFiles::utilisationText(45, 90, comma), QStringLiteral("Sound Chip Utilisation: 45,00 seconds, 50,00%."));
    EXPECT_EQ(SoundFiles::utilisationText(90.01, 90, point),
              QStringLiteral("Sound Chip Utilisation: 90.01 seconds.  Error! Sounds too long!"));
    EXPECT_EQ(SoundFiles::utilisationText(90, 90, point), QStringLiteral("Sound Chip Utilisation: 90.00 seconds, 100.00%."));
}

}  // namespace
