/*
 * A group and a counting semaphore, each built from a mutex, a condition variable and a counter.
 * In the group, `enter` must come before its matching `leave`; the leave that brings the count to
 * zero wakes blocked waiters and posts the stored notifications to their queues.
 */
#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane::platform {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    // Queues are held by raw pointer, so each must outlive the wait for its notification.
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> waiters;
};

struct DispatchSemaphore::State {
    explicit State(long value) : value(value) {}
    std::mutex mutex;
    std::condition_variable available;
    long value;
};

DispatchGroup::DispatchGroup() : state_(new State()) {}
DispatchGroup::~DispatchGroup() = default;

DispatchSemaphore::DispatchSemaphore(long value) : state_(new State(value)) {}
DispatchSemaphore::~DispatchSemaphore() = default;

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> ready;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count <= 0) {
            std::fprintf(stderr, "DispatchGroup: unbalanced leave()\n");
            std::abort();
        }
        if (--state_->count == 0) {
            // Swapping empties the list, so each notification is posted once, and the posting
            // happens after the lock is released. After two enters, the first leave only lowers
            // the count to 1; the second gets here.
            ready.swap(state_->waiters);
            state_->empty.notify_all();
        }
    }
    for (auto& [queue, work] : ready) queue->async(std::move(work));
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->waiters.emplace_back(&queue, std::move(work));
            return;
        }
    }
    // With nothing entered the work is posted at once, outside the lock.
    queue.async(std::move(work));
}

bool DispatchGroup::wait(double timeoutSeconds) {
    std::unique_lock lock(state_->mutex);
    if (timeoutSeconds < 0) {
        // The predicate covers spurious wakeups and a count already at zero, which returns without
        // sleeping.
        state_->empty.wait(lock, [state = state_.get()] { return state->count == 0; });
        return true;
    }
    return state_->empty.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [state = state_.get()] { return state->count == 0; });
}

void DispatchSemaphore::signal() {
    std::lock_guard lock(state_->mutex);
    ++state_->value;
    state_->available.notify_one();
}

// A negative timeout waits without limit; zero takes a unit only if one can be had without
// waiting.
bool DispatchSemaphore::wait(double timeoutSeconds) {
    std::unique_lock lock(state_->mutex);
    auto ready = [state = state_.get()] { return state->value > 0; };
    if (timeoutSeconds < 0) {
        state_->available.wait(lock, ready);
    } else if (!state_->available.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready)) {
        return false;
    }
    // Still under the lock that saw a positive value, so two waiters cannot take the same unit.
    --state_->value;
    return true;
}

} // namespace kestrevane::platform
