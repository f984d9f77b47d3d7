/*
 * Forwards to the session assets manager's own shared reset, counts and state setter, keeping
 * nothing itself.
 */
#include "testing/cache/StoryAssetsManagerTestAccess.h"

#include "KestrevaneSDK/cache/StoryAssetsManager.h"

namespace kestrevane {

void StoryAssetsManagerTestAccess::resetShared() { StoryAssetsManager::resetShared(); }

std::size_t StoryAssetsManagerTestAccess::runningDownloads(const StoryAssetsManager& manager) {
    return manager.runningDownloadCount();
}

std::size_t StoryAssetsManagerTestAccess::stateObservers(const StoryAssetsManager& manager) {
    return manager.stateObserverCount();
}

void StoryAssetsManagerTestAccess::enterState(StoryAssetsManager& manager, StoryAssetsState state) {
    // Uses the manager's setter, so the observers are told as they are in a pass.
    manager.setState(state);
}

} // namespace kestrevane
