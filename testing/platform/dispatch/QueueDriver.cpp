#include "testing/platform/dispatch/QueueDriver.h"

#include <chrono>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"

namespace kestrevane::platform {

std::string QueueDriver::Settled::describe() const {
    if (settled) return "settled";
    return "still under way when the limit passed: " + std::to_string(inFlight) + " in flight, " +
           std::to_string(mainQueuePending) + " main-queue item(s)";
}

QueueDriver::Settled QueueDriver::settle(double limitSeconds) {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(limitSeconds));
    MainQueue& main = MainQueue::shared();
    const WorkInFlight::Watch watching;  // the count reaching zero wakes the wait below
    // The count is read first: at zero nothing off the main queue can post anything more, so an
    // empty main queue read after it stays empty until the main queue itself starts something.
    const auto quiet = [&main] { return WorkInFlight::count() == 0 && main.pendingCount() == 0; };
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        const bool waited = left > 0 && main.waitPumping(quiet, left);
        // Stable only when one more turn of the main queue finds nothing to run.
        if (waited && main.runUntilIdle() == 0 && quiet()) return Settled{true, 0, 0};
        if (SteadyClock::now() >= deadline) return Settled{false, WorkInFlight::count(), main.pendingCount()};
    }
}

} // namespace kestrevane::platform
