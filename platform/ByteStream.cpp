#include "platform/ByteStream.h"

bool ByteStream::writeBytes(QByteArrayView bytes)
{
    for (const char byte : bytes) {
        if (!writeByte(static_cast<quint8>(byte)))
            return false;
    }
    return true;
}

ByteStream::TimedRead ByteStream::readByteWithin(int timeoutMs)
{
    const WaitEnd end = waitForInput(timeoutMs);
    if (end != WaitEnd::Ready)
        return {end};
    // A byte that was announced but cannot be taken means the line went away under the read.
    if (const std::optional<quint8> byte = readByte())
        return {WaitEnd::Ready, *byte};
    return {WaitEnd::Closed};
}
