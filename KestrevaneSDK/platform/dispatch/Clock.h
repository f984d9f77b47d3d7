#pragma once
// The one clock behind every delay, timer, display link and "now" the SDK reads.
//
// Real by default: dates come from the system clock and delays from a monotonic clock. Work
// bound for the main queue is fired by the thread pumping it, which sleeps until the
// earliest such entry is due; everything else is fired by a scheduler thread of the clock.
// In virtual mode (tests) time stands still until the main queue is told to move it
// (`MainQueue::advance`), which fires all due work in due-time order; nothing ever sleeps.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrevane::platform {

class Clock {
public:
    using Fire = std::function<void()>;
    /// Who fires an entry under the real clock.
    enum class FiredBy {
        /// The clock's own scheduler thread, at its due time.
        scheduler,
        /// The thread pumping the main queue, as part of its loop (`fireDueEntries`): for work
        /// that only hands itself to the main queue, so that no other thread wakes for it.
        /// It waits while nobody pumps.
        mainQueuePump,
    };

    static Clock& shared();

    /// Seconds since 1970-01-01 UTC: the date the SDK calls "now".
    double now() const;
    /// Monotonic seconds since the clock began; the time base of every scheduled entry.
    double uptime() const;
    bool isVirtual() const;
    /// Scheduled entries fired so far, by any thread, in either mode (never reset): the
    /// number of times the clock woke something. Callers compare two readings.
    std::uint64_t firedCount() const;

    /// Calls `fire` once `uptime()` reaches `dueUptime`: in real mode on the thread `firedBy`
    /// names, in virtual mode on the pumping thread. Entries with equal due times fire in
    /// scheduling order. `fire` must only hand work on (post to a queue), never block.
    std::uint64_t schedule(double dueUptime, Fire fire, FiredBy firedBy = FiredBy::scheduler);
    /// Cancels a scheduled entry; false when it already fired or never existed.
    bool cancel(std::uint64_t token);

    // ---- test hooks -------------------------------------------------------------------
    /// Switches to virtual time starting at `startDate` (seconds since 1970) with uptime 0.
    /// Pending entries are dropped.
    void useVirtualTime(double startDate);
    /// Back to real time. Pending entries are dropped.
    void useRealTime();
    /// Drops every pending entry (between tests).
    void cancelAll();
    /// Virtual mode: moves the date `now()` answers by `seconds` (either way), as a user who
    /// sets the device's clock; `uptime()` and scheduled entries are untouched. Nothing in
    /// real mode.
    void jumpVirtualDate(double seconds);

    // ---- used by the main queue's pump -------------------------------------------------
    /// The earliest pending due time of any entry, if any.
    std::optional<double> nextDue() const;
    /// Real mode: when the earliest entry fired by the main queue's pump falls due (never
    /// before its due uptime). nullopt in virtual mode or when there is none.
    std::optional<std::chrono::steady_clock::time_point> nextPumpDeadline() const;
    /// Called, outside the clock's lock, whenever an entry for the main queue's pump becomes
    /// the earliest of them, so that a sleeping pump can shorten its sleep. One at a time.
    void setPumpWake(std::function<void()> wake);
    /// Moves virtual uptime forward to `uptime` (never backwards).
    void setVirtualUptime(double uptime);
    /// Fires, in order, every entry due now: in virtual mode all of them (at or before the
    /// virtual uptime), in real mode those fired by the main queue's pump. Returns how many
    /// fired.
    std::size_t fireDueEntries();

    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

private:
    Clock();
    struct State;
    State* state_;
};

} // namespace kestrevane::platform
