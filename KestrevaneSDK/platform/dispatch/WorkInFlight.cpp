#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"

#include <atomic>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

namespace {
std::atomic<std::int64_t> workInFlightCount{0};
} // namespace

void WorkInFlight::begin() noexcept { workInFlightCount.fetch_add(1, std::memory_order_relaxed); }

void WorkInFlight::end() noexcept {
    // Release: whatever the work did is visible to a waiter that reads zero.
    if (workInFlightCount.fetch_sub(1, std::memory_order_acq_rel) == 1) MainQueue::shared().wakeWaiters();
}

std::int64_t WorkInFlight::count() noexcept { return workInFlightCount.load(std::memory_order_acquire); }

} // namespace kestrevane::platform
