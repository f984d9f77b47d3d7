/*
 * Holds continuations under a mutex until the first finish hands them all one outcome.
 */
#include "KestrevaneSDK/network/SessionWaiters.h"

namespace kestrevane {

void SessionWaiters::add(SessionContinuation continuation) {
    MutexLock lock(mutex_);
    if (continuation && !finished_) waiting_.push_back(std::move(continuation));
}

void SessionWaiters::finish(bool success, std::optional<std::string> error) {
    std::vector<SessionContinuation> waiting;
    {
        MutexLock lock(mutex_);
        if (finished_) return;
        finished_ = true;
        waiting.swap(waiting_);
    }
    // Called with the lock released, so a continuation may itself call add or finish without
    // deadlocking.
    for (auto& continuation : waiting) continuation(success, error);
}

} // namespace kestrevane
