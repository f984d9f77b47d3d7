/*
 * Builds the fixture and helpers that the content-cache tests share. SetUp puts the process-wide
 * singletons and the cache folder into a known state, start() opens the library against the local
 * backend, and TearDown undoes the overrides so that the next test does not inherit them.
 * Callbacks run while the test pumps the main queue through waitFor or settle, and the recorders
 * append what arrives under a mutex for the test to read as copies. The remaining helpers build
 * slides, resources and backend answers, and turn events into short strings that are easy to
 * compare.
 */
#include "tests/cache/CacheTestSupport.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/cache/FFCacheManagerTestAccess.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::testing {

// ---- recorders ----------------------------------------------------------------------------------

void CacheLogRecorder::log(const KSVLogObject& object) {
    // Records without an error text are dropped here, so errors() can be checked for emptiness
    // even though the logger asks for every level.
    if (!object.error) return;
    std::lock_guard lock(mutex_);
    errors_.push_back(object.data.function + ": " + *object.error);
}

std::vector<std::string> CacheLogRecorder::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

// Each observer captures `this`, so the recorder has to stay at its address until the destructor
// has removed the tokens; the mutex member already rules out copying.
PostRecorder::PostRecorder(std::vector<std::string> names) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name : names) {
        tokens_.push_back(center.addObserver(name, [this](const platform::Notification& n) {
            std::lock_guard lock(mutex_);
            posts_.push_back(n);
        }));
    }
}

PostRecorder::~PostRecorder() {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::vector<platform::Notification> PostRecorder::posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
}

// Filters one copy taken by the other overload, so the lock is not held during the comparison and
// the posts keep their order of arrival.
std::vector<platform::Notification> PostRecorder::posts(const std::string& name) const {
    std::vector<platform::Notification> matching;
    for (auto& post : posts()) {
        if (post.name == name) matching.push_back(post);
    }
    return matching;
}

// ---- contents -----------------------------------------------------------------------------------

std::shared_ptr<Resource> makeResource(std::string type, std::string key, std::string url, std::int64_t slide) {
    auto resource = std::make_shared<Resource>();
    resource->type = std::move(type);
    resource->key = std::move(key);
    resource->url = std::move(url);
    // The slide number doubles as the position slidesWith uses to place the resource.
    resource->index = slide;
    return resource;
}

std::vector<Slide> slidesWith(std::size_t count, const std::vector<std::shared_ptr<Resource>>& resources) {
    std::vector<Slide> slides(count);
    for (std::size_t i = 0; i < count; ++i) slides[i].index = static_cast<std::int64_t>(i);
    for (const auto& resource : resources) {
        // at() throws std::out_of_range for an index of `count` or more; a negative index becomes
        // a huge unsigned value in the cast and throws too.
        auto& slide = slides.at(static_cast<std::size_t>(resource->index));
        // The HTML refers to the key, not the URL: key "a.png" adds <img src="a.png">. Several
        // resources on one slide are appended in list order.
        slide.html += "<img src=\"" + resource->key + "\">";
        (resource->type == "image-placeholder" ? slide.imagesPlaceholders : slide.resources).push_back(resource);
    }
    return slides;
}

// Card 2 of story "5" becomes "5:card(2)". A callback that carries both a completion and a failure
// reads "both" and one with neither reads "none", so either shows up in a comparison of events.
std::string describeCacheEvent(const std::string& id, const std::optional<CacheEvent::Complete>& complete,
                               const std::optional<CacheEvent::Failure>& failure) {
    std::string text = id + ":";
    if (complete && failure) return text + "both";
    if (complete) {
        if (auto card = std::get_if<CacheEvent::Card>(&*complete)) return text + "card(" + std::to_string(card->index) + ")";
        if (auto stored = std::get_if<CacheEvent::ResourceStored>(&*complete)) return text + "resource(" + stored->resource->key + ")";
        if (std::holds_alternative<CacheEvent::Content>(*complete)) return text + "content";
        if (std::holds_alternative<CacheEvent::Start>(*complete)) return text + "start";
        // Whatever alternative is left counts as "full"; a new kind of completion needs its own
        // branch above or it will be described as this one.
        return text + "full";
    }
    if (failure) {
        if (auto card = std::get_if<CacheEvent::Card>(&*failure)) return text + "failure.card(" + std::to_string(card->index) + ")";
        return text + "failure.story";
    }
    return text + "none";
}

// ---- fixture ------------------------------------------------------------------------------------

void CacheBackendTest::SetUp() {
    installServices();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    // The new instance has to be in place before the logger is set, because the logger is attached
    // to whichever instance is shared at that moment.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    logger = std::make_shared<CacheLogRecorder>();
    Kestrevane::shared().setLogger(logger);
    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    auto& files = platform::FileManager::defaultManager();
    if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    // 2^40 is far more than the tests store, so the real disk's fill level cannot influence them.
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    LRUCacheManager::shared().removeAllEntries();
    CacheManagerTestAccess::reset(CacheManager::shared());
    // Comes after the folder was removed: a media cache reset onto a folder serves the ranges of
    // an index it finds there.
    FFCacheManagerTestAccess::resetShared(NSFileManager::sdkCachePath());
}

void CacheBackendTest::TearDown() {
    CacheManagerTestAccess::reset(CacheManager::shared());
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    // Pending blocks are dropped rather than run, since they may hold callbacks that point into
    // this fixture, such as the one from recorder().
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(std::nullopt);
    platform::FileManagerTestAccess::useRealFreeSpace();
    // SetUp installs no such hook, but a test may have, and it would otherwise stay active for the
    // next one.
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    backend.stop();
    LRUCacheManager::shared().removeAllEntries();
}

void CacheBackendTest::start() {
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend.host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}));
    NetworkService::shared().setSession(Session{"sess-cache", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    // Drains what start-up queued on the main queue, so that it does not run in the middle of the
    // test's own steps.
    platform::MainQueue::shared().runUntilIdle();
}

bool CacheBackendTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

void CacheBackendTest::settle() {
    // The predicate never holds, so the full 0.1 s passes. Tests use this to show that nothing
    // further arrives, which covers only work that turns up within that time.
    platform::MainQueue::shared().waitPumping([] { return false; }, 0.1);
}

std::vector<std::string> CacheBackendTest::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void CacheBackendTest::clearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::function<void(const std::string&, std::optional<CacheEvent::Complete>, std::optional<CacheEvent::Failure>)>
CacheBackendTest::recorder() {
    return [this](const std::string& id, std::optional<CacheEvent::Complete> complete,
                  std::optional<CacheEvent::Failure> failure) {
        // EXPECT does not stop the callback, so an event delivered on the wrong thread is still
        // recorded besides failing the test.
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        std::lock_guard lock(mutex_);
        events_.push_back(describeCacheEvent(id, complete, failure));
    };
}

std::size_t CacheBackendTest::hits(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : backend.requests()) count += request.path == path ? 1 : 0;
    return count;
}

void CacheBackendTest::cachePage(const std::string& fileName, const std::string& html) {
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The temporary stream is closed at the end of this statement, so the page is on disk before
    // the registry learns of it.
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + fileName, std::ios::binary) << html;
    LRUCacheManager::shared().add(CacheObject{fileName, fileName, fileName, 0, 0});
}

std::shared_ptr<Story> CacheBackendTest::story(const nlohmann::json& json) { return Story::decode(json); }

nlohmann::json CacheBackendTest::storyAnswer(const std::string& id, int slides) {
    // The id is sent as a number, so std::stoll throws for an id that does not start with digits.
    // For "42" with two slides the answer has id 42, slides_count 2 and slides with index 0 and 1.
    nlohmann::json answer = {{"id", std::stoll(id)},
                             {"updated_at", 7},
                             {"slides_count", slides},
                             {"layout", "<html><body>story " + id + "</body></html>"},
                             {"script", "window.storyApi = {};"},
                             {"slides", nlohmann::json::array()}};
    for (int i = 0; i < slides; ++i) answer["slides"].push_back({{"index", i}, {"html", "<p>slide</p>"}});
    return answer;
}

} // namespace kestrevane::testing
