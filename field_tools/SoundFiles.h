#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The files of the sound recorder: sound-list files (the sound events of a product), play lists
// (the audio file of every row), and audio files, WAV or raw 8-bit samples, cut into the 256-byte
// pages the guns' sound chips are recorded in.
namespace SoundFiles {

constexpr int kPageSize = 256;
constexpr char kSilence = '\x80';
constexpr int kSampleRate = 22050;
// The device's page index table has this many entries: one per sound row.
constexpr int kMaxRows = 128;

// The format chunk of a WAV file, as far as it is kept.
struct WaveFormat {
    quint16 formatTag = 0;
    quint16 channels = 0;
    quint32 samplesPerSecond = 0;
    quint32 averageBytesPerSecond = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
    quint16 extraSize = 0;
};

// The result of the WAV check: code 0 for an accepted file, else 1-6 (waveErrorText()).
struct WaveCheck {
    int code = 0;
    WaveFormat format;
    qint64 dataOffset = 0;   // file position of the first audio byte
    quint32 dataLength = 0;  // audio bytes in the data chunk
    bool accepted() const { return code == 0; }
};

// Accepts a RIFF "WAVE" file of 8-bit mono samples at 22050 per second with a data chunk, every
// chunk on the way lying inside the file.
WaveCheck checkWaveFile(const QString& path);
// "Only Mono, 8 bit, 22khz wave files supported." and the other texts of codes 1-6.
QString waveErrorText(int code);

// The last three characters of a file name in lower case: "wav" marks a WAV file.
QString GetExtension(const QString& fileName);

// Where a sound file's audio bytes lie: a WAV file's data chunk, or the whole of any other file.
struct AudioExtent {
    int waveError = 0;  // a WAV check code; 2 also for another file that cannot be read
    qint64 offset = 0;
    qint64 length = 0;
};
AudioExtent audioExtent(const QString& path);

// The nearest whole number of pages to `bytes` / 256, a tie going to the even one.
int pagesForBytes(qint64 bytes);
// The pages of a sound as the chip takes them: the first (pages - 1) x 256 audio bytes, then a
// page of silence. Nothing when the file cannot be read; empty for a sound of 0 pages.
std::optional<QByteArray> soundPages(const QString& path, const AudioExtent& extent);
// Pages of a row's file for the chip; 0 for a file the check refuses.
int pagesOfFile(const QString& path);

// A product's sound-list file: the sound events of its first "sound_list_definition".
struct SoundList {
    bool opened = false;  // false for a missing or malformed file
    QStringList events;   // the name of each "sound_entry" in order, "0" for one without
};
SoundList loadSoundList(const QString& path);

// A play list: one line per row holding its file between double quotes, each ending in CR LF.
QByteArray playListText(const QStringList& files);
// The non-empty values of a play list in order; nothing when the file cannot be read.
std::optional<QStringList> readPlayList(const QString& path);

// "Sound Chip Utilisation: 45.00 seconds, 50.00%." or the text that says the sounds are too long,
// numbers in `locale`'s format.
QString utilisationText(double seconds, int capacitySeconds, const QLocale& locale);

}  // namespace SoundFiles
