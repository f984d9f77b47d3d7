/*
 * Counts work with one atomic and the waiters interested in it with another. Work ending on any
 * thread touches the main queue only when it takes the count to zero while a watcher is
 * registered.
 */
#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"

#include <atomic>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

namespace {
std::atomic<std::int64_t> workInFlightCount{0};
std::atomic<int> workInFlightWatchers{0};
} // namespace

void WorkInFlight::begin() noexcept { workInFlightCount.fetch_add(1, std::memory_order_relaxed); }

// The subtraction returns the old count, so of several calls ending together only the one that
// reads 1 wakes waiters.
void WorkInFlight::end() noexcept {
    // Release: whatever the work did is visible to a waiter that reads zero.
    if (workInFlightCount.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        workInFlightWatchers.load(std::memory_order_acquire) > 0)
        MainQueue::shared().wakeWaiters();
}

WorkInFlight::Watch::Watch() noexcept { workInFlightWatchers.fetch_add(1, std::memory_order_acq_rel); }

WorkInFlight::Watch::~Watch() { workInFlightWatchers.fetch_sub(1, std::memory_order_acq_rel); }

std::int64_t WorkInFlight::count() noexcept { return workInFlightCount.load(std::memory_order_acquire); }

} // namespace kestrevane::platform
