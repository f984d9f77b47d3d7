#include "testing/cache/StoryAssetsManagerTestAccess.h"

#include "KestrevaneSDK/cache/StoryAssetsManager.h"

namespace kestrevane {

void StoryAssetsManagerTestAccess::resetShared() { StoryAssetsManager::resetShared(); }

} // namespace kestrevane
