#pragma once
// Resets the content pre-cacher between tests.
namespace kestrevane {

class CacheManager;

struct CacheManagerTestAccess {
    /// Forgets the callback and the tasks.
    static void reset(CacheManager& manager);
};

} // namespace kestrevane
