#include "testing/slide/PageTestHost.h"

#include <memory>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/statistics/StatisticsTestAccess.h"

namespace kestrevane::testing {

void resetLibraryForPages(LocalBackend& api) {
    installServices();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    Kestrevane::shared().isLoggingEnabled = false;
    NetworkService::shared().setCABundlePath(api.caBundlePath());
    auto& files = platform::FileManager::defaultManager();
    if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    LRUCacheManager::shared().removeAllEntries();
    CacheManagerTestAccess::reset(CacheManager::shared());
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(StatisticManager::dataKey);
    defaults.removeObject(StatisticManager::tempDataKey);
    StatisticsTestAccess::reset();
    StatisticsTestAccess::setEventStatisticHosts(api.host(), api.host());
    NetworkServiceTestAccess::setProfilingRoot(api.baseURL() + "/");
    api.route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));
    api.route("POST", "/v2/session/close", BackendAnswer::json({{"status", "ok"}}));
    api.route("POST", "/profiling/timing", BackendAnswer::empty(204));
    api.route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    StoryAssetsManagerTestAccess::resetShared();
    StoryAssetsManager::shared().setAssets({});
    platform::MainQueue::shared().runUntilIdle();
}

} // namespace kestrevane::testing
