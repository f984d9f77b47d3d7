/*
 * Forwards to the script data manager's own shared reset and write wait, keeping no state here.
 */
#include "testing/cache/LocalCacheManagerTestAccess.h"

#include "KestrevaneSDK/cache/LocalCacheManager.h"

namespace kestrevane {

void LocalCacheManagerTestAccess::restart() { LocalCacheManager::resetShared(); }

void LocalCacheManagerTestAccess::waitForWrites(LocalCacheManager& manager) { manager.waitForWrites(); }

} // namespace kestrevane
