#pragma once

#include "core/TransferView.h"
#include "field_tools/XBeeApi.h"
#include "platform/ByteStream.h"

// The radio module on a byte link: sends API frames and runs every byte that arrives through the
// window's receiver. Bytes are read while the protocol waits, so a wait ends at the frame it waits for.
// A stop request ends the operation at its next wait. The first frame that cannot be sent is
// reported; the operation goes on, that frame lost like one lost on the air.
class XBeeLink {
public:
    enum class Wait {
        Received,  // a 64-bit receive frame with a good checksum is in the receiver's RxPacket
        NoFrame,   // none came in time, or the line is gone
        Stopped,   // the operator stopped: the window is being closed
    };

    XBeeLink(ByteStream& port, XBeeReceiver& receiver, TransferView& view);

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
    TransferView& view_;
    bool sendFailureReported_ = false;
};
