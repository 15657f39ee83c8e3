#include "platform/RiffReader.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

constexpr qint64 kHeaderSize = 8;
constexpr qint64 kFormTypeSize = 4;

}  // namespace

RiffReader::FourCC RiffReader::fourCC(const char (&code)[5])
{
    return qFromLittleEndian<quint32>(code);
}

qint64 RiffReader::Chunk::end() const
{
    return sizeStart + size + (size & 1U);
}

bool RiffReader::open(const QString& path)
{
    close();
    file_.setFileName(path);
    return file_.open(QIODevice::ReadOnly);
}

void RiffReader::close()
{
    if (file_.isOpen())
        file_.close();
}

std::optional<RiffReader::Chunk> RiffReader::readChunkHeader(qint64 limit)
{
    std::array<char, kHeaderSize> header {};
    if (file_.pos() + kHeaderSize > limit || file_.read(header.data(), kHeaderSize) != kHeaderSize)
        return std::nullopt;
    Chunk chunk;
    chunk.id = qFromLittleEndian<quint32>(header.data());
    chunk.size = qFromLittleEndian<quint32>(header.data() + 4);
    chunk.sizeStart = file_.pos();
    chunk.dataOffset = chunk.sizeStart;
    // A size that claims more than the parent holds is a truncated or damaged file. The pad byte
    // after an odd-sized last chunk is often missing, so it is not demanded.
    if (chunk.dataOffset + chunk.size > limit)
        return std::nullopt;
    return chunk;
}

std::optional<RiffReader::Chunk> RiffReader::descendIntoRiff(FourCC formType)
{
    if (!isOpen())
        return std::nullopt;
    const qint64 limit = file_.size();
    while (std::optional<Chunk> chunk = readChunkHeader(limit)) {
        const qint64 next = chunk->end();
        if (chunk->id == fourCC("RIFF") && chunk->size >= kFormTypeSize) {
            std::array<char, kFormTypeSize> form {};
            if (file_.read(form.data(), kFormTypeSize) != kFormTypeSize)
                return std::nullopt;
            chunk->formType = qFromLittleEndian<quint32>(form.data());
            chunk->dataOffset = file_.pos();
            if (chunk->formType == formType)
                return chunk;
        }
        if (!file_.seek(next))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RiffReader::Chunk> RiffReader::descendIntoChunk(FourCC id, const Chunk& parent)
{
    if (!isOpen())
        return std::nullopt;
    const qint64 limit = std::min(parent.end(), file_.size());
    if (file_.pos() < parent.dataOffset && !file_.seek(parent.dataOffset))
        return std::nullopt;
    while (std::optional<Chunk> chunk = readChunkHeader(limit)) {
        if (chunk->id == id)
            return chunk;
        if (!file_.seek(chunk->end()))
            return std::nullopt;
    }
    return std::nullopt;
}

bool RiffReader::ascend(const Chunk& chunk)
{
    return isOpen() && file_.seek(std::min(chunk.end(), file_.size()));
}

qint64 RiffReader::read(char* buffer, qint64 count)
{
    if (!isOpen())
        return -1;
    return file_.read(buffer, count);
}
