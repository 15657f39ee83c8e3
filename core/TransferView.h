#pragma once

// What every device transfer asks of the window it runs in: to pause, to let the window work, to
// say whether the operator stopped, and to report a byte that could not be sent. A window only
// says when its operator stopped; the rest is the same for every window. Tests replace all four.
class TransferView {
public:
    virtual ~TransferView() = default;

    // A pause the device expects: it lasts its whole length, never less and, however slowly the
    // window paints, hardly more. The window is painted and its timers run meanwhile; the
    // operator's clicks and keys wait for the transfer's next wait.
    virtual void pause(int milliseconds);
    // Lets the window handle everything waiting: paints, clicks, timers.
    virtual void processMessages();
    // True once the operator stopped the transfer or closed its window.
    virtual bool stopRequested() const = 0;
    // A write failed: "Error occured sending data. Please try again.". The transfer goes on.
    virtual void sendFailed();
};
