/*
 * Gives banner tests a library in a known state, a local backend and one journal in which
 * everything observable is kept as text. `SetUp` resets the shared services and hooks the failure
 * event, the banner event and three notices to the journal; `start` then opens the library against
 * the backend and empties the journal. Tests act, pump the main queue with `waitFor` or `settle`,
 * and compare the entries in order. `TearDown` unhooks and resets again, since the services are
 * shared by the whole process. The remaining helpers build banner JSON and fill the disk cache
 * without any request.
 */
#include "tests/banners/BannerTestSupport.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/banners/KSVBannersManagerTestAccess.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/cache/FFCacheManagerTestAccess.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::testing {

namespace {

// The names end up in the journal as "event:<name>:<message>", so changing one changes what tests
// must expect.
const char* bannerFailureKindName(KSVEvent::Failure::Kind kind) {
    using Kind = KSVEvent::Failure::Kind;
    switch (kind) {
    case Kind::sessionFailure: return "sessionFailure";
    case Kind::storyFailure: return "storyFailure";
    case Kind::inAppMessageFailure: return "inAppMessageFailure";
    case Kind::bannersFailure: return "bannersFailure";
    case Kind::currentStoryFailure: return "currentStoryFailure";
    case Kind::networkFailure: return "networkFailure";
    case Kind::requestFailure: return "requestFailure";
    }
    // Reached for a value outside the enumeration; the switch has no default, which lets the
    // compiler point out a kind that was added but not handled.
    return "?";
}

// Keeps the test output to what the tests say.
class QuietBannerLogger : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject&) override {}
};

std::string describeBannerEvent(const KSVEvent::KSVBanner& event) {
    if (auto preloaded = std::get_if<KSVEvent::KSVBanner::Preloaded>(&event.value)) {
        std::string text = "banner:preloaded:" + preloaded->placeID + ":";
        for (std::size_t i = 0; i < preloaded->banners.size(); ++i) {
            // The comma goes before each id but the first: ids 1, 2 and 3 of place 7 give
            // "banner:preloaded:7:1,2,3". A banner without an id shows as "?".
            text += (i ? "," : "") + preloaded->banners[i].id.value_or("?");
        }
        return text;
    }
    // Kinds other than `Preloaded` are still journalled, so an unexpected one shows up in a
    // comparison.
    return "banner:other";
}

} // namespace

void BannerJournal::add(const std::string& entry) {
    // Entries may come from different threads; the lock also fixes the order in which they are
    // kept.
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<std::string> BannerJournal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> BannerJournal::entries(const std::string& prefix) const {
    std::vector<std::string> matching;
    // `entries()` takes the lock and returns a copy, so the filtering itself runs without holding
    // it.
    for (const auto& entry : entries()) {
        if (entry.rfind(prefix, 0) == 0) matching.push_back(entry);
    }
    return matching;
}

void BannerJournal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

BannerPostRecorder::BannerPostRecorder(std::vector<std::string> names) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name : names) {
        // The observer captures `this`, so the recorder must stay at its address until the
        // destructor has removed the tokens.
        tokens_.push_back(center.addObserver(name, [this](const platform::Notification& n) {
            std::lock_guard lock(mutex_);
            posts_.push_back(n);
        }));
    }
}

BannerPostRecorder::~BannerPostRecorder() {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::vector<platform::Notification> BannerPostRecorder::posts(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Copies the matches in the order they were posted; a name that was not posted gives an empty
    // list.
    std::vector<platform::Notification> matching;
    for (const auto& post : posts_) {
        if (post.name == name) matching.push_back(post);
    }
    return matching;
}

void BannerTest::SetUp() {
    installServices();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    // A new entry object drops the handlers and settings of an earlier test. The logger and events
    // below are set on this one, so the replacement must come first.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    auto& files = platform::FileManager::defaultManager();
    // The cache folder is removed before the cache managers are reset, so they do not start out
    // with files of an earlier test.
    if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    // 2^40 bytes, or 1 TiB, are reported free, so the outcome does not hang on the disk of the
    // machine.
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    LRUCacheManager::shared().removeAllEntries();
    CacheManagerTestAccess::reset(CacheManager::shared());
    FFCacheManagerTestAccess::resetShared(NSFileManager::sdkCachePath());
    KSVBannersManagerTestAccess::reset();

    Kestrevane::shared().setLogger(std::make_shared<QuietBannerLogger>());
    Kestrevane::shared().failureEvent = [this](const KSVEvent::Failure& failure) {
        journal.add(std::string("event:") + bannerFailureKindName(failure.kind) + ":" + failure.message);
    };
    Kestrevane::shared().ksvBannerEvent = [this](const KSVEvent::KSVBanner& event) {
        journal.add(describeBannerEvent(event));
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Network, banner and story failures are observed; a notice of another name does not reach the
    // journal.
    for (const char* name : {NotificationNames::NetworkFailure, NotificationNames::KSVBannersFailure,
                             NotificationNames::StoryFailure}) {
        observers_.push_back(center.addObserver(name, [this](const platform::Notification& n) {
            // A notice without a text under "message" is journalled with nothing after the last
            // colon.
            journal.add("post:" + n.name + ":" + platform::userInfoValue<std::string>(n.userInfo, "message").value_or(""));
        }));
    }
}

void BannerTest::TearDown() {
    // Unhooked first, so notices posted by the steps below are no longer journalled.
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
    KSVBannersManagerTestAccess::reset();
    CacheManagerTestAccess::drainRequestLog();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    // Blocks still queued may refer to the finished test, so they are dropped instead of being run
    // later.
    platform::MainQueue::shared().discardPending();
    // Releases the entry object whose handlers capture this fixture.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(std::nullopt);
    platform::FileManagerTestAccess::useRealFreeSpace();
    backend.stop();
    LRUCacheManager::shared().removeAllEntries();
}

void BannerTest::start() {
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend.host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}));
    // The session is set directly, its last value 3600 past the start date the tests use, so no
    // test has to route a session request first.
    NetworkService::shared().setSession(Session{"sess-banners", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    platform::MainQueue::shared().runUntilIdle();
    // What starting the library reported is not part of a test, so the queue is run dry and the
    // journal begins empty.
    journal.clear();
}

void BannerTest::goOffline() {
    auto monitor = platform::SettableReachabilityMonitor::latest();
    // The assertion needs a monitor to exist already, so `start()` has to come before this call.
    ASSERT_TRUE(monitor) << "start the library first";
    monitor->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    platform::MainQueue::shared().runUntilIdle();
    // Going offline may itself be reported; those entries are removed, and the journal holds what
    // happens afterwards.
    journal.clear();
}

bool BannerTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    // Pumps the main queue while waiting. Completions arrive there, so a plain sleep on the main
    // thread would keep them from running.
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

void BannerTest::settle() {
    const auto outcome = platform::QueueDriver::settle();
    // On failure the message describes the outcome, which helps to find work that does not come to
    // rest.
    EXPECT_TRUE(outcome.settled) << outcome.describe();
}

std::size_t BannerTest::hits(const std::string& path) const {
    std::size_t count = 0;
    // Compares the whole path, so "/media/a.png" does not count a longer path that begins with it;
    // the method is not looked at.
    for (const auto& request : backend.requests()) count += request.path == path ? 1 : 0;
    return count;
}

std::string BannerTest::media(const std::string& name) const { return backend.url("/media/" + name).absoluteString(); }

std::shared_ptr<KSVBanner> BannerTest::banner(const nlohmann::json& json) { return KSVBanner::decode(json); }

nlohmann::json BannerTest::bannerJSON(const std::string& id, const nlohmann::json& listed, int slides) {
    // A braced list of one resource arrives as that resource itself.
    const nlohmann::json resources = listed.is_object() ? nlohmann::json::array({listed}) : listed;
    nlohmann::json json = {{"id", std::stoll(id)},
                           {"updated_at", 5},
                           {"layout", "<html>banner " + id + "</html>"},
                           {"slides", nlohmann::json::array()}};
    for (int i = 0; i < slides; ++i) {
        nlohmann::json slide = {{"index", i}, {"html", "<p>" + id + "</p>"}};
        for (const auto& resource : resources) {
            // A resource without "slide_index" belongs to slide 0. One whose index is not below
            // `slides` matches no slide and is left out.
            if (resource.value("slide_index", 0) != i) continue;
            // The key is written into the html as an image source, which gives the preload
            // something to replace. For banner 1 with key K the slide reads <p>1</p><img src="K">.
            slide["html"] = slide["html"].get<std::string>() + "<img src=\"" + resource["key"].get<std::string>() + "\">";
            const bool placeholder = resource.value("type", "") == "image-placeholder";
            // `push_back` on a missing key creates the list, so a slide without resources has
            // neither of the two keys.
            slide[placeholder ? "img_placeholders_resources" : "resources"].push_back(resource);
        }
        json["slides"].push_back(slide);
    }
    return json;
}

nlohmann::json BannerTest::resourceJSON(const std::string& key, const std::string& url, std::int64_t slide,
                                        const std::string& type) {
    return {{"slide_index", slide}, {"type", type}, {"key", key}, {"url", url}, {"purpose", "static"}};
}

void BannerTest::cachePage(const std::string& fileName, const std::string& html) {
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The unnamed stream closes with the statement, so the bytes are on disk before the record
    // that refers to them.
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + fileName, std::ios::binary) << html;
    // For a page, the file name serves as all three texts of the record.
    LRUCacheManager::shared().add(CacheObject{fileName, fileName, fileName, 0, 0});
}

void BannerTest::cacheResource(const Resource& resource, const std::string& bytes) {
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The record is looked up by the resource's cache key but names this file, so the two must
    // come from the same resource.
    const std::string name = resource.cacheFileName();
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary) << bytes;
    LRUCacheManager::shared().add(CacheObject{resource.cacheKey(), "0_x", name, 0, 0});
}

std::string BannerTest::describe(const std::string& id, const std::optional<CacheEvent::Complete>& complete,
                                 const std::optional<CacheEvent::Failure>& failure) {
    std::string text = id + ":";
    // Tested first, so a callback that reports success and failure together is shown as such and
    // not taken for a success.
    if (complete && failure) return text + "both";
    if (complete) {
        if (auto card = std::get_if<CacheEvent::Card>(&*complete)) return text + "card(" + std::to_string(card->index) + ")";
        if (auto stored = std::get_if<CacheEvent::ResourceStored>(&*complete)) return text + "resource(" + stored->resource->key + ")";
        if (std::holds_alternative<CacheEvent::Content>(*complete)) return text + "content";
        if (std::holds_alternative<CacheEvent::Start>(*complete)) return text + "start";
        // What remains after the four kinds tested above.
        return text + "full";
    }
    if (failure) {
        // Tells a single failed card, with its index, from a failure of the banner as a whole.
        if (auto card = std::get_if<CacheEvent::Card>(&*failure)) return text + "failure.card(" + std::to_string(card->index) + ")";
        return text + "failure.banner";
    }
    return text + "none";
}

std::function<void(const std::string&, std::optional<CacheEvent::Complete>, std::optional<CacheEvent::Failure>)>
BannerTest::cacheRecorder() {
    return [this](const std::string& id, std::optional<CacheEvent::Complete> complete,
                  std::optional<CacheEvent::Failure> failure) {
        // Checks on each call that the report arrives on the main thread, so a test using the
        // recorder need not do so itself.
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        journal.add("cache:" + describe(id, complete, failure));
    };
}

} // namespace kestrevane::testing
