#pragma once
// Resets the content pre-cacher between tests.
namespace kestrevane {

class CacheManager;

struct CacheManagerTestAccess {
    /// Forgets the callback, the tasks, the reader's contents and the start position.
    static void reset(CacheManager& manager);
    /// Returns once every request-log pair already handed to the cache's log queue is posted.
    static void drainRequestLog();
};

} // namespace kestrevane
