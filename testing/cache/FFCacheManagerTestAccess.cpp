/*
 * Hands the given path, or none, on to the media cache's own shared reset.
 */
#include "testing/cache/FFCacheManagerTestAccess.h"

#include "KestrevaneSDK/cache/FFCacheManager.h"

namespace kestrevane {

void FFCacheManagerTestAccess::resetShared(std::optional<std::string> cachePath) {
    FFCacheManager::resetShared(std::move(cachePath));
}

} // namespace kestrevane
