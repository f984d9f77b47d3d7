#pragma once
// A process-wide count of the work the library has under way off the main queue: items queued
// or running on background queues (global, serial and concurrent; not the main queue) and URL
// session tasks from `resume()` until their report is queued on the delegate queue. Work
// scheduled for later counts from the moment it falls due and is queued.
//
// Together with an idle main queue, a count of zero means nothing more happens until something
// new is started or timed work falls due: a test waits for it by pumping the main queue
// (`MainQueue::waitPumping`), which is woken when the count drops to zero while a `Watch` is
// held (only such waiters need the wake-up; nobody else pays for it).
//
// Any thread; one atomic step per call.
#include <cstdint>

namespace kestrevane::platform {

class WorkInFlight {
public:
    /// One more piece of work under way.
    static void begin() noexcept;
    /// One piece of work ended; when none remains, pending main-queue waits look again.
    static void end() noexcept;
    /// The pieces under way now.
    static std::int64_t count() noexcept;

    /// Held by a waiter for the count to reach zero: until it goes, that moment wakes pending
    /// main-queue waits.
    class Watch {
    public:
        Watch() noexcept;
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
    };
};

} // namespace kestrevane::platform
