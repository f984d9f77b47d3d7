#pragma once
// Restarts the script data stores as a new process would find them, and waits for their files.
namespace kestrevane {

class LocalCacheManager;

struct LocalCacheManagerTestAccess {
    /// Makes a new shared manager (empty stores; the files on disk stay as they are). The one
    /// before stops observing the application and lives on for work still holding it.
    static void restart();
    /// Returns once every file write asked of `manager` before the call has been made.
    static void waitForWrites(LocalCacheManager& manager);
};

} // namespace kestrevane
