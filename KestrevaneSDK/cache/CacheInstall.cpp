#include "KestrevaneSDK/cache/CacheInstall.h"

#include <memory>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/network/NetworkHooks.h"
#include "KestrevaneSDK/models/StoriesHooks.h"

namespace kestrevane {

void installCacheServices() {
    // The file name recorded under a key; the lookup counts as a use of the entry.
    const auto fileNameForKey = [](const std::string& key) -> std::optional<std::string> {
        auto entry = LRUCacheManager::shared().object(key);
        if (!entry) return std::nullopt;
        return entry->fileName;
    };

    auto& stories = StoriesHooks::shared();
    stories.cachedFileName = fileNameForKey;
    stories.forgetCachedEntry = [](const std::string& key) {
        CacheObject object;
        object.key = key;
        LRUCacheManager::shared().remove(object, true);
    };
    stories.removeCachedFiles = [](const std::function<bool(const std::string&)>& matching) {
        LRUCacheManager::shared().removeObjectsMatching(
            [&](const CacheObject& entry) { return matching(entry.fileName); });
    };

    auto& network = NetworkHooks::shared();
    network.addCachedFile = [](const std::string& key, const std::string& linkKey, const std::string& fileName,
                               std::int64_t size) {
        CacheObject object;
        object.key = key;
        object.linkKey = linkKey;
        object.fileName = fileName;
        object.size = size;
        LRUCacheManager::shared().add(object);
    };
    network.touchCachedFile = [](const std::string& key) { LRUCacheManager::shared().object(key); };
    network.findCachedFile = fileNameForKey;

    CoreHooks::shared().resetLRUCacheIndex = [] {
        LRUCacheManager::shared().setStack(std::make_shared<LRUCacheManager::Stack>());
    };

    // The favorite previews of the favorites cell.
    stories.changeFavoritePreviews = [](const std::function<void(std::vector<SimpleStory>&)>& change) {
        CacheManager::shared().simpleFavorites.mutate(change);
    };
    network.clearCachedFavorites = [] { CacheManager::shared().simpleFavorites.setWrappedValue({}); };
    CoreHooks::shared().favoritesCount = [] {
        return static_cast<int>(CacheManager::shared().simpleFavorites.wrappedValue().size());
    };
}

} // namespace kestrevane
