#pragma once
// The one clock behind every delay, timer, display link and "now" the SDK reads.
//
// Real by default: dates come from the system clock, delays from a monotonic clock and
// a scheduler thread fires due work. In virtual mode (tests) time stands still until the
// main queue is told to move it (`MainQueue::advance`), which fires due work in due-time
// order; nothing ever sleeps.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrevane::platform {

class Clock {
public:
    using Fire = std::function<void()>;

    static Clock& shared();

    /// Seconds since 1970-01-01 UTC: the date the SDK calls "now".
    double now() const;
    /// Monotonic seconds since the clock began; the time base of every scheduled entry.
    double uptime() const;
    bool isVirtual() const;

    /// Calls `fire` (on an unspecified thread in real mode, on the pumping thread in
    /// virtual mode) once `uptime()` reaches `dueUptime`. Entries with equal due times fire
    /// in scheduling order. `fire` must only hand work on (post to a queue), never block.
    std::uint64_t schedule(double dueUptime, Fire fire);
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

    // ---- used by the main queue's pump in virtual mode ---------------------------------
    /// The earliest pending due time, if any.
    std::optional<double> nextDue() const;
    /// Moves virtual uptime forward to `uptime` (never backwards).
    void setVirtualUptime(double uptime);
    /// Fires, in order, every entry due at or before the current virtual uptime.
    /// Returns how many fired.
    std::size_t fireDueEntries();

    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

private:
    Clock();
    struct State;
    State* state_;
};

} // namespace kestrevane::platform
