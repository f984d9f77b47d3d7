#pragma once
// Dispatch groups and counting semaphores. Blocking waits measure real time (a virtual
// clock cannot move while its only pumping thread is blocked).
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"

namespace kestrevane::platform {

class DispatchQueue;

class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    /// Leaving more often than entering is a programming error and aborts.
    void leave();
    /// Runs `work` on `queue` once the group is empty (at once when it is empty now).
    void notify(DispatchQueue& queue, std::function<void()> work);
    /// Waits until the group is empty; false on time-out.
    bool wait(double timeoutSeconds = -1);

private:
    struct State;
    PrivateState<State> state_;
};

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0);
    ~DispatchSemaphore();
    DispatchSemaphore(const DispatchSemaphore&) = delete;
    DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

    void signal();
    /// Waits for a signal; false on time-out (a negative time-out waits forever).
    bool wait(double timeoutSeconds = -1);

private:
    struct State;
    PrivateState<State> state_;
};

} // namespace kestrevane::platform
