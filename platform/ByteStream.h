#pragma once

#include <QtGlobal>

#include <optional>

// The byte link a protocol talks to: one byte out, one byte in. Serial ports and any wrapper that
// frames or traces a link implement it, so protocol code never depends on a concrete port.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Sends exactly this one byte at once; false when it could not be sent.
    virtual bool writeByte(quint8 byte) = 0;
    // Received bytes waiting to be read.
    virtual int bytesAvailable() = 0;
    // The next received byte, or nothing when none is waiting.
    virtual std::optional<quint8> readByte() = 0;
    // Drops every received byte not read yet.
    virtual void discardInput() = 0;
    // Waits, still processing window messages, until a byte is waiting (true), the time is up,
    // the link closes or cancelWait() is called (false). Returns at once when a byte is waiting.
    virtual bool waitForInput(int timeoutMs) = 0;
    // Ends every wait under way at once, e.g. when its window is being closed.
    virtual void cancelWait() = 0;
};
