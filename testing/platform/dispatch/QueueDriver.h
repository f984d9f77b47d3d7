#pragma once
// Test driver for "nothing more happens": `settle` pumps the main queue until no work is in
// flight off the main queue (see WorkInFlight.h: background queue items and URL session tasks
// up to the hand-off of their report) and the main queue has nothing runnable, and checks
// once more that running the main queue starts nothing new. It never moves a virtual clock:
// timed work that is not due yet stays pending. Main thread only.
//
// It never sleeps for a fixed while: it returns as soon as everything ended, and gives up only
// after `limitSeconds` of real time (work that never ends, such as a hanging request), telling
// what was still under way.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrevane::platform {

class QueueDriver {
public:
    struct Settled {
        bool settled = false;
        /// When not settled: the work still in flight and the main-queue items still queued.
        std::int64_t inFlight = 0;
        std::size_t mainQueuePending = 0;
        /// A line for a failing expectation.
        std::string describe() const;
    };

    static Settled settle(double limitSeconds = 30);
};

} // namespace kestrevane::platform
