#pragma once
// Internal to platform/: what a queue's (or an idle URL session's) sleeping thread waits on. A
// sleeper reads `current()` before it looks at what it waits for, and sleeps only while the
// signal still holds that value; a waker first makes its change visible, then calls `wake…`.
// So a wake-up between the look and the sleep is never lost, the waker needs no lock, and a
// woken sleeper takes its queue's lock like any other caller (a condition variable would hand
// it back the lock marked as contended, and so cost one more system call per hand-off).
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestrevane::platform {

class WakeSignal {
public:
    std::uint32_t current() const { return value_.load(); }
    /// Sleeps while the signal holds `seen`, at most until `deadline`; it may also return
    /// early. False when the deadline passed.
    bool sleepUntil(std::uint32_t seen, std::chrono::steady_clock::time_point deadline);
    /// Sleeps while the signal holds `seen`, with no deadline; it may also return early.
    void sleep(std::uint32_t seen);
    /// Moves the signal on and wakes one sleeper (or every sleeper).
    void wakeOne() { wake(1); }
    void wakeAll() { wake(kEverySleeper); }

private:
    static constexpr int kEverySleeper = 0x7fffffff;
    void wake(int count);

    std::atomic<std::uint32_t> value_{0};
};

} // namespace kestrevane::platform
