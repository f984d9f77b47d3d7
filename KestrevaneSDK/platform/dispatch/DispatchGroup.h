#pragma once
// Dispatch groups and counting semaphores. Blocking waits measure real time (a virtual
// clock cannot move while its only pumping thread is blocked).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrevane::platform {

class DispatchQueue;

class DispatchGroup {
public:
    void enter();
    /// Leaving more often than entering is a programming error and aborts.
    void leave();
    /// Runs `work` on `queue` once the group is empty (at once when it is empty now).
    void notify(DispatchQueue& queue, std::function<void()> work);
    /// Waits until the group is empty; false on time-out.
    bool wait(double timeoutSeconds = -1);

private:
    std::mutex mutex_;
    std::condition_variable empty_;
    long count_ = 0;
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> waiters_;
};

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0) : value_(value) {}
    void signal();
    /// Waits for a signal; false on time-out (a negative time-out waits forever).
    bool wait(double timeoutSeconds = -1);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    long value_;
};

} // namespace kestrevane::platform
