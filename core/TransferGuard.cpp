#include "core/TransferGuard.h"

#include <atomic>

namespace {
std::atomic<bool> transferUnderWay{false};
}  // namespace

TransferGuard::TransferGuard() : acquired_(!transferUnderWay.exchange(true))
{
}

TransferGuard::~TransferGuard()
{
    if (acquired_)
        transferUnderWay = false;
}

bool TransferGuard::busy()
{
    return transferUnderWay;
}
