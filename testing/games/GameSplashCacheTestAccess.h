#pragma once
// Test reach into the splash cache: holding its queues and shortening its fetch time-out.
#include <optional>

namespace kestrevane {

struct GameSplashCacheTestAccess {
    /// While held, queued loads wait before they start.
    static void holdQueues();
    static void releaseQueues();
    /// Returns once every load queued before the call has run (not while held).
    static void waitForQueues();
    /// Idle time-out of fetches in seconds; nothing restores the real one.
    static void setReadTimeout(std::optional<double> seconds);
};

} // namespace kestrevane
