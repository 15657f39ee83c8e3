#pragma once

#include "platform/ByteStream.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

// A trace of every byte that crossed a link, as text an operator can send in and a test can replay:
//
//   # Brisquale link trace
//   # base station, COM3 19200,N,8,1, 2026-12-14T08:50:00
//        0.000 > 01
//       20.114 > 00
//       20.530 < 02 B4 00 21
//     5020.611 ! timed out
//
// Each line holds a run of bytes in one direction ("> " sent, "< " received) with the milliseconds
// since the trace began at its first byte; "!" lines note a wait that ended without a byte.
struct LinkTraceRun {
    enum class Direction { Sent, Received };
    Direction direction = Direction::Sent;
    double atMs = 0;
    QByteArray bytes;
    bool operator==(const LinkTraceRun&) const = default;
};

// The runs of a trace file; nothing when the file cannot be read or a line is not of the form above.
std::optional<std::vector<LinkTraceRun>> readLinkTrace(const QString& path);

// Passes everything on to the link it wraps and writes each byte to a trace file as it goes, so a
// trace is complete up to the last byte even when the program is stopped.
class TracingByteStream : public ByteStream {
public:
    // `heading` names the link in the file's second line. A file that cannot be written leaves
    // the link untraced; the link works on regardless.
    TracingByteStream(ByteStream& link, const QString& filePath, const QString& heading);
    ~TracingByteStream() override;
    TracingByteStream(const TracingByteStream&) = delete;
    TracingByteStream& operator=(const TracingByteStream&) = delete;

    bool tracing() const { return file_.isOpen(); }

    bool writeByte(quint8 byte) override;
    bool writeBytes(QByteArrayView bytes) override;
    int bytesAvailable() override;
    std::optional<quint8> readByte() override;
    void discardInput() override;
    WaitEnd waitForInput(int timeoutMs) override;
    void cancelWait() override;

private:
    void note(LinkTraceRun::Direction direction, QByteArrayView bytes);
    void noteWaitEnd(WaitEnd end);
    void finishLine();
    // Milliseconds since the trace began, right-aligned.
    QByteArray stamp() const;

    ByteStream& link_;
    QFile file_;
    QElapsedTimer clock_;
    std::optional<LinkTraceRun::Direction> openRun_;
};
