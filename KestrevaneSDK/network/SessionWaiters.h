#pragma once
// The openers waiting on one session-opening request: the attempt that queued it and every
// later attempt that found it already queued. Each is told the outcome once. Thread-safe.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/util/Mutex.h"

namespace kestrevane {

/// The continuation of a session-opening attempt: whether the session is usable, and the
/// failure's text form when it is not.
using SessionContinuation = std::function<void(bool success, std::optional<std::string> error)>;

class SessionWaiters {
public:
    /// Adds a waiter; an empty function is ignored. A waiter added after `finish` is never
    /// called.
    void add(SessionContinuation continuation);
    /// Calls every waiter once, in the order they were added, on the calling thread; later
    /// calls do nothing.
    void finish(bool success, std::optional<std::string> error);

private:
    Mutex mutex_;
    std::vector<SessionContinuation> waiting_ KSV_GUARDED_BY(mutex_);
    bool finished_ KSV_GUARDED_BY(mutex_) = false;
};

} // namespace kestrevane
