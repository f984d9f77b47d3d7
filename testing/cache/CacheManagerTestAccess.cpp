/*
 * Clears a content pre-cacher's working state and waits for its request-log queue.
 */
#include "testing/cache/CacheManagerTestAccess.h"

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane {

void CacheManagerTestAccess::reset(CacheManager& manager) {
    manager.event = nullptr;
    manager.taskQueue.clear();
    manager.prefabList.reset();
    manager.startIndex = 0;
}

void CacheManagerTestAccess::drainRequestLog() {
    // The empty block waits its turn behind those already queued.
    CacheManager::requestLogQueue()->sync([] {});
}

} // namespace kestrevane
