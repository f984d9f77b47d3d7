#include "KestrevaneSDK/cache/CacheInstall.h"

#include <memory>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/stories/StoriesHooks.h"

namespace kestrevane {

void installCacheServices() {
    auto& stories = StoriesHooks::shared();
    stories.cachedFileName = [](const std::string& key) -> std::optional<std::string> {
        auto entry = LRUCacheManager::shared().object(key);
        if (!entry) return std::nullopt;
        return entry->fileName;
    };
    stories.forgetCachedEntry = [](const std::string& key) {
        CacheObject object;
        object.key = key;
        LRUCacheManager::shared().remove(object, true);
    };
    stories.removeCachedFiles = [](const std::function<bool(const std::string&)>& matching) {
        LRUCacheManager::shared().removeObjectsMatching(
            [&](const CacheObject& entry) { return matching(entry.fileName); });
    };

    CoreHooks::shared().resetLRUCacheIndex = [] {
        LRUCacheManager::shared().setStack(std::make_shared<LRUCacheManager::Stack>());
    };
}

} // namespace kestrevane
