#pragma once

#include "platform/ByteStream.h"
#include "platform/LinkTrace.h"

#include <QByteArray>

#include <deque>
#include <optional>
#include <vector>

// A link held in memory, for protocol tests that need no pseudo-terminal. The far end's bytes are
// queued up front or as replies that arrive once the program has written a given number of bytes
// in all. A wait with nothing to read ends at once: timed out, or closed once close() was called.
class MemoryByteStream : public ByteStream {
public:
    // Replays a trace: each received run arrives once everything sent before it has been written.
    static MemoryByteStream replaying(const std::vector<LinkTraceRun>& trace);

    void queueInput(const QByteArray& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    void replyAfterWritten(qsizetype writtenInAll, const QByteArray& bytes);
    // Ends the line: later writes fail and waits end as closed.
    void close() { closed_ = true; }
    // Writes fail once `writtenInAll` bytes have been written, while the far end's bytes still arrive.
    void failWritesFrom(qsizetype writtenInAll) { writeLimit_ = writtenInAll; }

    // Everything the program wrote, in order.
    const QByteArray& written() const { return written_; }
    int cancelledWaits() const { return cancelledWaits_; }
    // Waits that ended because nothing came: each would have cost its whole time on a real line.
    int timedOutWaits() const { return timedOutWaits_; }

    bool writeByte(quint8 byte) override;
    int bytesAvailable() override { return static_cast<int>(input_.size()); }
    std::optional<quint8> readByte() override;
    void discardInput() override { input_.clear(); }
    WaitEnd waitForInput(int timeoutMs) override;
    void cancelWait() override { ++cancelledWaits_; }

private:
    struct Reply {
        qsizetype afterWritten;
        QByteArray bytes;
    };
    void releaseReplies();

    std::deque<quint8> input_;
    std::deque<Reply> replies_;
    QByteArray written_;
    bool closed_ = false;
    std::optional<qsizetype> writeLimit_;
    int cancelledWaits_ = 0;
    int timedOutWaits_ = 0;
};
