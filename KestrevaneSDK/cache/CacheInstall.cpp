#include "KestrevaneSDK/cache/CacheInstall.h"

#include <functional>
#include <memory>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/FavoritesCounter.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/MediaCacheSetup.h"
#include "KestrevaneSDK/core/ScriptDataStores.h"
#include "KestrevaneSDK/core/StoryAssetDownloads.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/network/StoryAssets.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

/// The index of the shared least-recently-used cache.
class LRUFileCacheIndex final : public FileCacheIndex {
public:
    void add(const std::string& key, const std::string& linkKey, const std::string& fileName,
             std::int64_t size) override {
        CacheObject object;
        object.key = key;
        object.linkKey = linkKey;
        object.fileName = fileName;
        object.size = size;
        LRUCacheManager::shared().add(object);
    }
    void touch(const std::string& key) override { LRUCacheManager::shared().object(key); }
    std::optional<std::string> fileName(const std::string& key) override {
        auto entry = LRUCacheManager::shared().object(key);
        if (!entry) return std::nullopt;
        return entry->fileName;
    }
    std::vector<bool> recorded(const std::vector<std::string_view>& keys) override {
        return LRUCacheManager::shared().touchObjects(keys);
    }
    void forget(const std::string& key) override {
        CacheObject object;
        object.key = key;
        LRUCacheManager::shared().remove(object, true);
    }
    void removeFiles(const std::function<bool(const std::string&)>& matching) override {
        LRUCacheManager::shared().removeObjectsMatching(
            [&](const CacheObject& entry) { return matching(entry.fileName); });
    }
    void reset() override { LRUCacheManager::shared().removeAllEntries(); }
};

/// When the host starts the library: roots the byte-range media cache at the library's folder,
/// and restores the least-recently-used registry from its index before any writer puts a file
/// into its folder (a restore that finds the folder without an index empties it, and would
/// take such a file with it).
class MediaCacheStarter final : public MediaCacheSetup {
public:
    void setUp(const std::string& rootPath) override {
        FFCacheManager::setup(rootPath);
        FFCacheManager::shared();
        LRUCacheManager::shared();
    }
};

/// The favorite previews of the favorites cell, kept by the shared content cache.
class CachedFavoritePreviews final : public FavoritePreviews, public FavoritesCounter {
public:
    void change(const std::function<void(std::vector<SimpleStory>&)>& change) override {
        CacheManager::shared().simpleFavorites.mutate(change);
    }
    void clear() override { CacheManager::shared().simpleFavorites.setWrappedValue({}); }
    int favoritesCount() override {
        return static_cast<int>(CacheManager::shared().simpleFavorites.wrappedValue().size());
    }
};

/// Runs `work` now on the main queue, or on its next turn from another thread.
void onMainQueue(std::function<void()> work) {
    if (platform::MainQueue::isMainThread()) {
        work();
    } else {
        platform::MainQueue::shared().async(std::move(work));
    }
}

/// The session's shared assets, kept by the shared assets manager.
class SessionStoryAssets final : public StoryAssets, public StoryAssetDownloads {
public:
    void replace(std::vector<StoryAsset> assets) override {
        onMainQueue([assets = std::move(assets)]() mutable { StoryAssetsManager::shared().setAssets(std::move(assets)); });
    }
    std::vector<StoryAsset> assets() override { return StoryAssetsManager::shared().assets(); }
    void cancelDownloads() override {
        onMainQueue([] { StoryAssetsManager::shared().cancel(); });
    }
};

/// The page scripts' data stores.
class LocalScriptDataStores final : public ScriptDataStores {
public:
    void clear() override { LocalCacheManager::shared().clearAll(); }
};

} // namespace

void installCacheServices() {
    AreaService<FileCacheIndex>::set(std::make_shared<LRUFileCacheIndex>());
    AreaService<MediaCacheSetup>::set(std::make_shared<MediaCacheStarter>());
    auto favorites = std::make_shared<CachedFavoritePreviews>();
    AreaService<FavoritePreviews>::set(favorites);
    AreaService<FavoritesCounter>::set(favorites);
    auto assets = std::make_shared<SessionStoryAssets>();
    AreaService<StoryAssets>::set(assets);
    AreaService<StoryAssetDownloads>::set(assets);
    AreaService<ScriptDataStores>::set(std::make_shared<LocalScriptDataStores>());
}

} // namespace kestrevane
