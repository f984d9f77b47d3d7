#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane::platform {

void DispatchGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> ready;
    {
        std::lock_guard lock(mutex_);
        if (count_ <= 0) {
            std::fprintf(stderr, "DispatchGroup: unbalanced leave()\n");
            std::abort();
        }
        if (--count_ == 0) {
            ready.swap(waiters_);
            empty_.notify_all();
        }
    }
    for (auto& [queue, work] : ready) queue->async(std::move(work));
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) {
            waiters_.emplace_back(&queue, std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

bool DispatchGroup::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    if (timeoutSeconds < 0) {
        empty_.wait(lock, [this] { return count_ == 0; });
        return true;
    }
    return empty_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [this] { return count_ == 0; });
}

void DispatchSemaphore::signal() {
    std::lock_guard lock(mutex_);
    ++value_;
    available_.notify_one();
}

bool DispatchSemaphore::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return value_ > 0; };
    if (timeoutSeconds < 0) {
        available_.wait(lock, ready);
    } else if (!available_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready)) {
        return false;
    }
    --value_;
    return true;
}

} // namespace kestrevane::platform
