#include "tests/support/MemoryByteStream.h"

MemoryByteStream MemoryByteStream::replaying(const std::vector<LinkTraceRun>& trace)
{
    MemoryByteStream link;
    qsizetype sent = 0;
    for (const LinkTraceRun& run : trace) {
        if (run.direction == LinkTraceRun::Direction::Sent)
            sent += run.bytes.size();
        else
            link.replyAfterWritten(sent, run.bytes);
    }
    return link;
}

void MemoryByteStream::replyAfterWritten(qsizetype writtenInAll, const QByteArray& bytes)
{
    replies_.push_back({writtenInAll, bytes});
    releaseReplies();
}

bool MemoryByteStream::writeByte(quint8 byte)
{
    if (closed_ || (writeLimit_ && written_.size() >= *writeLimit_))
        return false;
    written_.append(static_cast<char>(byte));
    releaseReplies();
    return true;
}

std::optional<quint8> MemoryByteStream::readByte()
{
    if (input_.empty())
        return std::nullopt;
    const quint8 byte = input_.front();
    input_.pop_front();
    return byte;
}

ByteStream::WaitEnd MemoryByteStream::waitForInput(int)
{
    if (!input_.empty())
        return WaitEnd::Ready;
    if (closed_)
        return WaitEnd::Closed;
    ++timedOutWaits_;
    return WaitEnd::TimedOut;
}

void MemoryByteStream::releaseReplies()
{
    while (!replies_.empty() && replies_.front().afterWritten <= written_.size()) {
        queueInput(replies_.front().bytes);
        replies_.pop_front();
    }
}
