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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/PrivateState.h"

namespace kestrevane::platform {

class ForeignLoop;

class MainQueue final : public DispatchQueue {
public:
    static MainQueue& shared();
    ~MainQueue() override;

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
    ForeignLoop* foreignLoop() const;

    /// Items and timed main-queue work run so far (never reset): what shows the view tree
    /// draws it again only after work ran that may have changed it. Any thread.
    std::uint64_t workRun() const;
    /// Items queued and not yet run (not counting timed work).
    std::size_t pendingCount() const;
    /// True when the caller runs inside the pump's own turn of the foreign loop and no item is
    /// queued: work the loop's dispatch does now comes after everything posted before it, as an
    /// item posted now would, and no item is running.
    bool isInLoopTurnWithNothingQueued() const;
    /// Drops queued items (between tests). Timed work is dropped through the clock.
    void discardPending();

private:
    MainQueue();
    void submit(Work work, bool barrier) override;
    void runSync(const Work& work, bool barrier) override;
    void submitAfter(double delaySeconds, Work work) override;
    bool runOne();
    void timedWorkChanged();
    void wakePump();
    /// Whether the caller runs inside the pump's own turn of the foreign loop.
    bool postedFromLoopTurn() const;

    struct State;
    PrivateState<State> state_;
};

} // namespace kestrevane::platform
