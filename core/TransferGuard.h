#pragma once

// One score transfer at a time. The base-station download and the radio download both fill
// ScoreBuffer and then decode it, and both keep processing window messages while they wait for
// bytes, so without this the operator could start a second transfer in the middle of the first.
// A transfer holds a TransferGuard for as long as it runs; the guard is released when it goes.
class TransferGuard {
public:
    TransferGuard();
    ~TransferGuard();
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;

    // False when another transfer was already under way: the caller must not start.
    bool acquired() const { return acquired_; }

    static bool busy();

private:
    bool acquired_ = false;
};
