#pragma once

#include "field_tools/XBeeApi.h"
#include "platform/ByteStream.h"

// What the window does for the link while it sends and waits.
class XBeeLinkView {
public:
    virtual ~XBeeLinkView() = default;
    // Lets the window handle what is pending (paints, clicks, timers).
    virtual void processMessages() = 0;
    // True once the window is being closed: the operation ends at its next wait.
    virtual bool closing() const = 0;
};

// The radio module on a byte link: sends API frames and runs every byte that arrives through the
// window's receiver. Bytes are read while the protocol waits, so a wait ends at the frame it waits for.
class XBeeLink {
public:
    enum class Wait {
        Received,  // a 64-bit receive frame with a good checksum is in the receiver's RxPacket
        NoFrame,   // none came in time, or the line is gone
        Stopped,   // the window is being closed
    };

    XBeeLink(ByteStream& port, XBeeReceiver& receiver, XBeeLinkView& view);

    // Clears XBee_MessageReceived, then writes the frame.
    void SendTxRequest64(const TxRequest64& request);
    void SendAtCommand(const AtRequest& request);
    // Drops every byte received and not read yet, with any frame the receiver had begun.
    void discardInput();

    // Waits at most `timeoutMs` for a 64-bit receive frame. Other frames with a good checksum
    // carry no gun message and do not end the wait. Bytes after the frame stay on the line.
    Wait waitForRxPacket(int timeoutMs);

private:
    // Writes the frame, then lets the window handle what is pending.
    void sendFrame(const QByteArray& frame);
    // True once a 64-bit receive frame is complete.
    bool takeWaitingBytes();

    ByteStream& port_;
    XBeeReceiver& receiver_;
    XBeeLinkView& view_;
};
