#pragma once

#include <QFile>
#include <QString>

#include <optional>

// A reader of RIFF files (WAV and the like) with descend/ascend semantics: the caller descends
// into a chunk, reads its contents and ascends out of it again. A chunk whose declared size runs
// past the end of its parent, or of the file, is never descended into, so no read goes past
// what the file holds.
class RiffReader {
public:
    // A four-character code as it stands in the file ("RIFF", "WAVE", "fmt ", "data").
    using FourCC = quint32;
    static FourCC fourCC(const char (&code)[5]);

    struct Chunk {
        FourCC id = 0;
        quint32 size = 0;       // bytes of contents as declared (for "RIFF", form type included)
        FourCC formType = 0;    // for "RIFF" chunks
        qint64 sizeStart = 0;   // file position after the header, where the declared size begins
        qint64 dataOffset = 0;  // file position of the contents (for "RIFF", after the form type)
        qint64 end() const;     // file position after the contents and their pad byte
    };

    RiffReader() = default;
    RiffReader(const RiffReader&) = delete;
    RiffReader& operator=(const RiffReader&) = delete;

    // Opens the file for reading; false when it cannot be opened.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return file_.isOpen(); }

    // From the current position, the first "RIFF" chunk of this form type; the position is left
    // after its form type. Nothing when there is none whose size fits the file.
    std::optional<Chunk> descendIntoRiff(FourCC formType);
    // From the current position, the first chunk of this id within `parent`; the position is left
    // at its contents. Nothing when there is none, or when one of the chunks on the way does not
    // fit inside `parent`.
    std::optional<Chunk> descendIntoChunk(FourCC id, const Chunk& parent);
    // Moves to the end of the chunk (after its pad byte).
    bool ascend(const Chunk& chunk);

    // Up to `count` bytes from the current position; fewer at the end of the file, -1 on error.
    qint64 read(char* buffer, qint64 count);
    qint64 position() const { return file_.pos(); }
    bool seek(qint64 position) { return file_.seek(position); }

private:
    std::optional<Chunk> readChunkHeader(qint64 limit);

    QFile file_;
};
