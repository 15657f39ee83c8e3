#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The byte link a protocol talks to. Serial ports and any wrapper that frames, traces or fakes a
// link implement it, so protocol code never depends on a concrete port.
class ByteStream {
public:
    // Why a wait for input ended.
    enum class WaitEnd {
        Ready,      // a byte is waiting
        TimedOut,   // the time was up first
        Cancelled,  // cancelWait() was called
        Closed,     // the line is closed or has gone away
    };

    // The outcome of a timed read: the byte, or why none came.
    struct TimedRead {
        WaitEnd end = WaitEnd::TimedOut;
        quint8 byte = 0;
        explicit operator bool() const { return end == WaitEnd::Ready; }
    };

    virtual ~ByteStream() = default;

    // Sends exactly this one byte at once; false when it could not be sent.
    virtual bool writeByte(quint8 byte) = 0;
    // Sends the bytes in order; false when any could not be sent. Protocols whose device expects
    // its bytes one at a time call writeByte() for each instead.
    virtual bool writeBytes(QByteArrayView bytes);
    // Received bytes waiting to be read.
    virtual int bytesAvailable() = 0;
    // The next received byte, or nothing when none is waiting.
    virtual std::optional<quint8> readByte() = 0;
    // Drops every received byte not read yet.
    virtual void discardInput() = 0;
    // Waits, still processing window messages, until a byte is waiting, the time is up, the link
    // closes or cancelWait() is called. Returns Ready at once when a byte is waiting.
    virtual WaitEnd waitForInput(int timeoutMs) = 0;
    // Ends every wait under way at once, e.g. when its window is being closed.
    virtual void cancelWait() = 0;

    // The next byte, waiting for it at most `timeoutMs`.
    TimedRead readByteWithin(int timeoutMs);
};
