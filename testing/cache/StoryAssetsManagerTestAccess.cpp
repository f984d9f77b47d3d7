#include "testing/cache/StoryAssetsManagerTestAccess.h"

#include "KestrevaneSDK/cache/StoryAssetsManager.h"

namespace kestrevane {

void StoryAssetsManagerTestAccess::resetShared() { StoryAssetsManager::resetShared(); }

std::size_t StoryAssetsManagerTestAccess::runningDownloads(const StoryAssetsManager& manager) {
    return manager.currentTasks_.size();
}

} // namespace kestrevane
