#include "testing/cache/StoryAssetsManagerTestAccess.h"

#include "KestrevaneSDK/cache/StoryAssetsManager.h"

namespace kestrevane {

void StoryAssetsManagerTestAccess::resetShared() { StoryAssetsManager::resetShared(); }

std::size_t StoryAssetsManagerTestAccess::runningDownloads(const StoryAssetsManager& manager) {
    return manager.currentTasks_.size();
}

std::size_t StoryAssetsManagerTestAccess::stateObservers(const StoryAssetsManager& manager) {
    std::lock_guard guard(manager.observersLock_);
    return manager.observers_.size();
}

void StoryAssetsManagerTestAccess::enterState(StoryAssetsManager& manager, StoryAssetsState state) {
    manager.setState(state);
}

} // namespace kestrevane
