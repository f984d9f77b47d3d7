/*
 * Brings the process-wide library services into a known state for tests that show story pages
 * against a local backend, and restores them afterwards. The reset comes first: it empties caches
 * and statistics and points every host at the backend. Opening a session builds on that, since it
 * needs the redirected client and adds its own route. The story JSON and the cached layout belong
 * together, as both carry the same small HTML document. The services are shared singletons, so
 * state left behind would reach the next test.
 */
#include "testing/slide/PageTestHost.h"

#include <fstream>
#include <memory>
#include <optional>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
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
    // The backend serves HTTPS with a certificate signed by its own CA, so requests need this
    // bundle to get through.
    NetworkService::shared().setCABundlePath(api.caBundlePath());
    auto& files = platform::FileManager::defaultManager();
    if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    // Entries go together with the files removed above; kept alone, they would name files that no
    // longer exist.
    LRUCacheManager::shared().removeAllEntries();
    CacheManagerTestAccess::reset(CacheManager::shared());
    auto& defaults = platform::UserDefaults::standard();
    // New event queues read their stores from the user defaults, so events saved under these keys
    // would otherwise turn up in the next test.
    defaults.removeObject(StatisticManager::dataKey);
    defaults.removeObject(StatisticManager::tempDataKey);
    StatisticsTestAccess::reset();
    // Production and test both point at the backend, so events arrive there whichever of the two
    // is chosen.
    StatisticsTestAccess::setEventStatisticHosts(api.host(), api.host());
    NetworkServiceTestAccess::setProfilingRoot(api.baseURL() + "/");
    api.route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));
    api.route("POST", "/v2/session/close", BackendAnswer::json({{"status", "ok"}}));
    api.route("POST", "/profiling/timing", BackendAnswer::empty(204));
    api.route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    StoryAssetsManagerTestAccess::resetShared();
    StoryAssetsManager::shared().setAssets({});
    // Runs whatever the steps above queued, so that it does not run in the middle of the test.
    platform::MainQueue::shared().runUntilIdle();
}

// Starts the library with a key that carries the backend's host, then pumps the main queue until
// the session callback answers. A refused session and a wait of 10 seconds without an answer both
// give false.
bool openPageSession(LocalBackend& api, bool anonymous) {
    Settings settings = anonymous ? Settings("ignored", std::nullopt, true, {}) : Settings("user-1", std::nullopt, false, {});
    Kestrevane::shared().initWith(ServiceKeyMaker::make(api.host()), std::nullopt, settings);
    auto answer = kestrevane::platform::JSONReader::parse(fixtureText("session.json", api.baseURL()));
    // The fixture is edited before it is routed: a fixed session ID for tests to compare, and all
    // three statistics switches on whatever the fixture says.
    answer["session"]["id"] = "sess-1";
    answer["is_allow_statistic_v1"] = true;
    answer["is_allow_statistic_v2"] = true;
    answer["is_allow_profiling"] = true;
    api.route("POST", "/v2/session/open", BackendAnswer::json(answer));
    // Empty means no answer yet, which keeps a pending request apart from one that failed.
    std::optional<bool> opened;
    SessionService::openSession([&opened](bool success, std::optional<std::string>) { opened = success; });
    auto& main = platform::MainQueue::shared();
    if (!main.waitPumping([&] { return opened.has_value(); }, 10) || !*opened) return false;
    // Work that the opening left queued runs first, so that it cannot put shared assets back after
    // the list is emptied below.
    main.runUntilIdle();
    // The session's answer may list shared assets; pages need them complete.
    StoryAssetsManager::shared().setAssets({});
    main.runUntilIdle();
    return true;
}

nlohmann::json pageStoryJSON(const std::string& id, int slides, const nlohmann::json& flags) {
    // The ID must be numeric text, as std::stoll throws otherwise: "1001" becomes the number 1001,
    // while the titles keep the text.
    nlohmann::json story = {{"id", std::stoll(id)},
                            {"stat_title", "Stat " + id},
                            {"title", "Story " + id},
                            {"updated_at", 7},
                            {"slides_count", slides},
                            {"layout", "<html></html>"},
                            {"tags", {"news"}},
                            {"slides", nlohmann::json::array()}};
    // Indices start at 0, so 2 slides give "slide 0" and "slide 1", and 0 slides leave the array
    // empty.
    for (int i = 0; i < slides; ++i)
        story["slides"].push_back({{"index", i},
                                   {"html", "<p>slide " + std::to_string(i) + "</p>"},
                                   {"timeline", {{"foreground", "#ff0000ff"}, {"background", "#00ff0050"}}}});
    // Flags come last and replace base keys of the same name. A "slides_count" given here changes
    // the count but not the slides built above. Null flags, the default, add nothing.
    for (const auto& [key, value] : flags.items()) story[key] = value;
    return story;
}

void cachePageLayout(const Story& story) {
    auto name = htmlFileKey(story.type(), story.serverID(), story.updatedAt());
    // An output stream does not create folders, and without this one the write below would fail
    // silently.
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the cache entry for it is added.
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary) << "<html></html>";
    LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
}

void tearDownLibraryForPages(LocalBackend& api) {
    StatisticsTestAccess::reset();
    // With nullopt the fixed hosts apply again.
    StatisticsTestAccess::setEventStatisticHosts(std::nullopt, std::nullopt);
    NetworkServiceTestAccess::setProfilingRoot(std::nullopt);
    CacheManagerTestAccess::reset(CacheManager::shared());
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    // Pending work is dropped, not run, since it belongs to the test that just ended.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(std::nullopt);
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(StatisticManager::dataKey);
    defaults.removeObject(StatisticManager::tempDataKey);
    // The backend stops last, after the client and the statistics that talk to it have been reset.
    api.stop();
}

} // namespace kestrevane::testing
