#pragma once

#include "core/TransferView.h"

#include <functional>
#include <vector>

// A transfer's window as a protocol test sees it: pauses are noted and cost no time, failed
// writes are counted, and the operator has stopped once `stopped` is set. `onMessages` runs
// whenever the window would handle its messages, e.g. to stop the transfer at a given moment.
template <class View>
class FakeTransferView : public View {
public:
    void pause(int milliseconds) override { pauses.push_back(milliseconds); }
    void processMessages() override
    {
        ++messageRounds;
        if (onMessages)
            onMessages();
    }
    bool stopRequested() const override { return stopped; }
    void sendFailed() override { ++sendFailures; }

    std::vector<int> pauses;
    int messageRounds = 0;
    int sendFailures = 0;
    bool stopped = false;
    std::function<void()> onMessages;
};
