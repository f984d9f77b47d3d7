/*
 * Empties the shared banners manager's cache and preloads under its mutex.
 */
#include "testing/banners/KSVBannersManagerTestAccess.h"

#include "KestrevaneSDK/banners/KSVBannersManager.h"

namespace kestrevane {

void KSVBannersManagerTestAccess::reset() {
    auto& manager = KSVBannersManager::shared();
    std::lock_guard lock(manager.mutex_);
    manager.bannersCache_.clear();
    // A chain still holding its preload finds no completions left.
    for (auto& [placeID, preload] : manager.preloads_) preload->completions.clear();
    manager.preloads_.clear();
}

} // namespace kestrevane
