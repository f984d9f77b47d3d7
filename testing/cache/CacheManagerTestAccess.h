#pragma once
// Resets the content pre-cacher between tests.
namespace kestrevane {

class CacheManager;

struct CacheManagerTestAccess {
    /// Forgets the callback, the tasks, the reader's contents and the start position.
    static void reset(CacheManager& manager);
};

} // namespace kestrevane
