#include "field_tools/XBeeLink.h"

#include <QDeadlineTimer>

XBeeLink::XBeeLink(ByteStream& port, XBeeReceiver& receiver, TransferView& view)
    : port_(port), receiver_(receiver), view_(view)
{
}

void XBeeLink::SendTxRequest64(const TxRequest64& request)
{
    receiver_.clearMessageReceived();
    sendFrame(TxRequest64Frame(request));
}

void XBeeLink::SendAtCommand(const AtRequest& request)
{
    sendFrame(AtCommandFrame(request));
}

void XBeeLink::discardInput()
{
    port_.discardInput();
    receiver_.ResetRxState();
}

void XBeeLink::sendFrame(const QByteArray& frame)
{
    // The module takes a frame in one write. A frame that cannot go out is lost like one lost on
    // the air: the reply wait then runs out. One report for the operation, not one per frame.
    if (!port_.writeBytes(frame) && !sendFailureReported_) {
        sendFailureReported_ = true;
        view_.sendFailed();
    }
    view_.processMessages();
}

bool XBeeLink::takeWaitingBytes()
{
    while (const std::optional<std::uint8_t> byte = port_.readByte()) {
        receiver_.take(*byte);
        if (receiver_.XBee_MessageReceived() == XBee::kApiRxPacket64)
            return true;
    }
    return false;
}

XBeeLink::Wait XBeeLink::waitForRxPacket(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    for (;;) {
        if (view_.stopRequested())
            return Wait::Stopped;
        if (takeWaitingBytes())
            return Wait::Received;
        const qint64 leftNs = deadline.remainingTimeNSecs();
        if (leftNs <= 0)
            return Wait::NoFrame;
        const int leftMs = static_cast<int>((leftNs + 999'999) / 1'000'000);
        switch (port_.waitForInput(leftMs)) {
        case ByteStream::WaitEnd::Ready: break;
        case ByteStream::WaitEnd::Cancelled: return Wait::Stopped;
        case ByteStream::WaitEnd::TimedOut:
        case ByteStream::WaitEnd::Closed:
            if (view_.stopRequested())
                return Wait::Stopped;
            return takeWaitingBytes() ? Wait::Received : Wait::NoFrame;
        }
    }
}
