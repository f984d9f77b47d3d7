#pragma once
// The main queue: a run loop that the host pumps. All UI work, JavaScript calls, host
// callbacks and events happen on it.
//
// The main thread is the process's initial thread unless a host adopts another one.
// Real clock: `runFor` pumps for real time. Virtual clock (tests): `advance` fast-forwards,
// running due work in due-time order; `runUntilIdle` runs what is runnable now;
// `waitPumping` pumps while real threads finish their work.
//
// A pumping thread sleeps until an item is posted, timed main-queue work falls due (real
// clock) or its time is up; it never polls, so an idle pump does not wake at all. With a
// foreign loop installed (a web engine's), the pump also dispatches that loop on every turn
// and its sleep ends when one of the loop's sources is ready as well.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/ForeignLoop.h"
#include "KestrevaneSDK/platform/dispatch/WakeSignal.h"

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
    /// predicate's last value. Time itself does not move under a virtual clock. The predicate
    /// is checked again after every item run here, after every item a background queue ran,
    /// and after `wakeWaiters()`.
    bool waitPumping(const std::function<bool()>& predicate, double timeoutSeconds = 10);
    /// Lets a pending `waitPumping` check its predicate again: for a thread that changes state
    /// a predicate reads without posting to the main queue (background queues do it after
    /// each item). Cheap when nobody sleeps. Any thread.
    void wakeWaiters();
    /// Real clock: pumps for `seconds` (the demo's loop). Virtual clock: same as `advance`.
    void runFor(double seconds);

    /// Drives `loop` from this queue's pump from now on (see ForeignLoop.h); it stays alive as
    /// long as the process. Null stops driving it. Main thread.
    void setForeignLoop(std::shared_ptr<ForeignLoop> loop);
    /// The loop installed, or null.
    ForeignLoop* foreignLoop() const { return foreignLoop_.load(); }

    /// Items and timed main-queue work run so far (never reset): what shows the view tree
    /// draws it again only after work ran that may have changed it. Any thread.
    std::uint64_t workRun() const { return workRun_.load(std::memory_order_relaxed); }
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
    /// Sleeps until an item is posted, timed main-queue work falls due (real clock),
    /// `deadline` passes or (for a `waitPumping`, which passes what it read of the count)
    /// `wakeWaiters` was called since.
    void sleepUntilWork(std::chrono::steady_clock::time_point deadline, std::optional<std::uint64_t> seenWakeups);
    void timedWorkChanged();
    void wakePump();

    mutable std::mutex mutex_;
    WakeSignal posted_;
    std::deque<Work> items_;
    bool woken_ = false;                   // timed work changed under a sleeping pump
    std::atomic<bool> sleeping_{false};    // a pump sleeps (or is about to) in sleepUntilWork
    std::atomic<bool> waiterSleeping_{false}; // … and it is a waitPumping
    std::atomic<std::uint64_t> wakeups_{0}; // calls of wakeWaiters
    std::atomic<std::uint64_t> workRun_{0}; // items and timed work run
    std::atomic<bool> pumpAsleep_{false};   // the pump may sleep on `posted_` and nobody woke it yet
    std::atomic<ForeignLoop*> foreignLoop_{nullptr};
    std::vector<std::shared_ptr<ForeignLoop>> foreignLoops_; // every loop installed, kept for late wakers
};

} // namespace kestrevane::platform
