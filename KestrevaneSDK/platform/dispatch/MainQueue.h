#pragma once
// The main queue: a run loop that the host pumps. All UI work, JavaScript calls, host
// callbacks and events happen on it.
//
// The main thread is the process's initial thread unless a host adopts another one.
// Real clock: `runFor`/`runUntil` pump for real time. Virtual clock (tests): `advance`
// fast-forwards, running due work in due-time order; `runUntilIdle` runs what is runnable
// now; `waitPumping` pumps while real threads finish their work.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane::platform {

class MainQueue final : public DispatchQueue {
public:
    static MainQueue& shared();

    /// True on the main thread.
    static bool isMainThread();
    bool isMain() const { return isMainThread(); }
    /// Makes the calling thread the main thread (hosts that pump from another thread).
    void adoptCurrentThread();

    /// Runs every item runnable now, including items they post and (virtual clock) timed
    /// work already due. Returns the number of items run. Call on the main thread only.
    std::size_t runUntilIdle();
    /// Virtual clock: moves time forward by `seconds`, running due work in due-time order
    /// at its due time. Real clock: pumps for `seconds` of real time.
    void advance(double seconds);
    /// Pumps until `predicate` holds or `timeoutSeconds` of real time passed; returns the
    /// predicate's last value. Time itself does not move under a virtual clock.
    bool waitPumping(const std::function<bool()>& predicate, double timeoutSeconds = 10);
    /// Real clock: pumps for `seconds` (the demo's loop). Virtual clock: same as `advance`.
    void runFor(double seconds);

    /// Items queued and not yet run (not counting timed work).
    std::size_t pendingCount() const;
    /// Drops queued items (between tests). Timed work is dropped through the clock.
    void discardPending();

private:
    MainQueue();
    void submit(Work work, bool barrier) override;
    void runSync(const Work& work, bool barrier) override;
    void submitAfter(double delaySeconds, Work work) override;
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Work> items_;
};

} // namespace kestrevane::platform
