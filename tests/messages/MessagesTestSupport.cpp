/*
 * Gives each message test a freshly reset library that talks to a local backend, and writes what
 * the library reports into one journal of strings. The backend lives for a whole suite, while the
 * library object, caches, cache folder and network state are renewed around each test. Failure
 * callbacks, message events and posted notifications are all journaled, with prefixes that tell
 * them apart. SetUp does not start the library: a test or derived fixture calls start() first, and
 * goOffline() relies on that. The remaining helpers fill the backend or the cache folder and look
 * at what reached them.
 */
#include "tests/messages/MessagesTestSupport.h"

#include <fstream>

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
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/cache/FFCacheManagerTestAccess.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/messages/IAMManagerTestAccess.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::testing {

void MessageJournal::add(const std::string& what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(what);
}

// Returns a copy made under the lock, so a caller can compare it while other threads go on adding
// entries.
std::vector<std::string> MessageJournal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void MessageJournal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::unique_ptr<LocalBackend> MessagesTest::backend_;

namespace {

// The enum value is the index, so the names must stay in the order of Kind's enumerators, and a
// new kind needs a name here. Without one, the read would run past the array.
const char* messageFailureKindName(KSVEvent::Failure::Kind kind) {
    static const char* names[] = {"sessionFailure",      "storyFailure",   "inAppMessageFailure", "bannersFailure",
                                  "currentStoryFailure", "networkFailure", "requestFailure"};
    return names[static_cast<int>(kind)];
}

// Keeps the library's log records off standard output (some tests read it).
class QuietMessageLogger final : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject&) override {}
};

// Preloaded ids are joined with commas: messages 17 and 18 give "iam:preloaded:17,18", and an
// empty list gives "iam:preloaded:". An absent id shows as "?". Kinds without a branch of their
// own all become "iam:other".
std::string describeMessageEvent(const KSVEvent::IAMessage& event) {
    if (auto preloaded = std::get_if<KSVEvent::IAMessage::Preloaded>(&event.value)) {
        std::string ids;
        for (const auto& data : preloaded->messages) ids += (ids.empty() ? "" : ",") + data.id.value_or("?");
        return "iam:preloaded:" + ids;
    }
    if (auto show = std::get_if<KSVEvent::IAMessage::Show>(&event.value)) return "iam:show:" + show->iamData.id.value_or("?");
    if (auto close = std::get_if<KSVEvent::IAMessage::Close>(&event.value))
        return "iam:close:" + close->iamData.id.value_or("?");
    return "iam:other";
}

} // namespace

void MessagesTest::SetUpTestSuite() { backend_ = std::make_unique<LocalBackend>(); }

// The network service is reset and lets go of the certificate path before the backend that
// supplied it is destroyed.
void MessagesTest::TearDownTestSuite() {
    NetworkServiceTestAccess::reset(NetworkService::shared());
    NetworkService::shared().setCABundlePath(std::nullopt);
    backend_.reset();
}

void MessagesTest::SetUp() {
    installServices();
    // The backend outlives a single test, so routes and recorded requests of the previous one must
    // go, or they would answer or be counted in this one.
    backend().clearRoutes();
    backend().clearRequests();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    NetworkService::shared().setCABundlePath(backend().caBundlePath());
    ReachabilityService::shared().stopMonitoring();
    // Must come before the logger and callbacks are set below, since those belong to the instance
    // that is shared at that moment.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    // File work an earlier test left running (the media cache writing its list) ends before
    // the folder goes, or it would log a failed write into this test.
    platform::QueueDriver::settle(5);
    auto& files = platform::FileManager::defaultManager();
    if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    // Reports 2^40 bytes (1 TiB) free, so results do not depend on the disk of the machine running
    // the tests. TearDown switches back to the real figure.
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    // The in-memory caches are reset only after the folder is gone, so they do not go on listing
    // files that were just deleted.
    LRUCacheManager::shared().removeAllEntries();
    CacheManagerTestAccess::reset(CacheManager::shared());
    FFCacheManagerTestAccess::resetShared(NSFileManager::sdkCachePath());
    StoryAssetsManagerTestAccess::resetShared();
    IAMManagerTestAccess::reset();

    Kestrevane::shared().setLogger(std::make_shared<QuietMessageLogger>());
    Kestrevane::shared().failureEvent = [this](const KSVEvent::Failure& failure) {
        journal.add(std::string("event:") + messageFailureKindName(failure.kind) + ":" + failure.message);
    };
    // Also checks, for each event in each test, that the library delivers it on the main thread.
    Kestrevane::shared().inAppMessagesEvent = [this](const KSVEvent::IAMessage& event) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        journal.add(describeMessageEvent(event));
    };
    // The same failure can reach the journal twice, as "event:" from the callback and as "post:"
    // from a notification. Passing `this` as the last argument is what lets TearDown remove all
    // three observers with one call.
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {NotificationNames::NetworkFailure, NotificationNames::InAppMessageFailure,
                             NotificationNames::CurrentInAppMessageFailure}) {
        center.addObserver(
            name,
            [this](const platform::Notification& n) {
                journal.add("post:" + n.name + ":" +
                            platform::userInfoValue<std::string>(n.userInfo, "message").value_or("?"));
            },
            this);
    }
}

// Observers go first because their closures capture this fixture. Pending main queue work is
// discarded, not run, and the library object whose callbacks also capture the fixture is then
// replaced.
void MessagesTest::TearDown() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    IAMManagerTestAccess::reset();
    CacheManagerTestAccess::reset(CacheManager::shared());
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    platform::FileManagerTestAccess::useRealFreeSpace();
    LRUCacheManager::shared().removeAllEntries();
}

// The session is set directly after initialization, with its last value 3600 past kTestStartDate.
// The queue is drained before the journal is cleared, so a test sees only entries made after the
// start.
void MessagesTest::start(std::map<std::string, std::string> imagePlaceholders) {
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend().host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}, std::nullopt, std::move(imagePlaceholders)));
    NetworkService::shared().setSession(
        Session{"sess-messages", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    platform::MainQueue::shared().runUntilIdle();
    journal.clear();
}

// Works on the most recently created reachability monitor. The queue runs before the journal is
// cleared, so entries caused by the connection loss itself are dropped and only later ones remain.
void MessagesTest::goOffline() {
    auto monitor = platform::SettableReachabilityMonitor::latest();
    ASSERT_TRUE(monitor) << "start the library first";
    monitor->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    platform::MainQueue::shared().runUntilIdle();
    journal.clear();
}

nlohmann::json MessagesTest::fixtureMessages() const {
    return kestrevane::platform::JSONReader::parse(fixtureText("messages.json", backend_->baseURL()));
}

// The clip is 4096 bytes and its route supports byte ranges, so it can also be fetched in parts.
// The images are short marker texts, enough to recognize which file was delivered.
void MessagesTest::routeFixture() {
    backend().route("GET", "/v2/inappmessaging", BackendAnswer::json(fixtureMessages()));
    backend().route("GET", "/media/messages/17/hero.png", BackendAnswer::bytes("hero-png", "image/png"));
    backend().route("GET", "/media/messages/18/clip.mp4",
                    BackendAnswer::bytes(std::string(4096, 'v'), "video/mp4").withByteRanges());
    backend().route("GET", "/media/messages/19/never.png", BackendAnswer::bytes("never-png", "image/png"));
    backend().route("GET", "/media/avatar.png", BackendAnswer::bytes("avatar-png", "image/png"));
}

std::shared_ptr<IAMessage> MessagesTest::message(const nlohmann::json& json) { return IAMessage::decode(json); }

// Pumps the main queue while waiting, so completions delivered there can run. A wait that merely
// blocked this thread would hold them back.
bool MessagesTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

// Counts exact path matches only; a longer path that starts with `path` is not included.
std::size_t MessagesTest::hits(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : backend_->requests()) count += request.path == path ? 1 : 0;
    return count;
}

// Both the file and the cache entry are needed for a page to count as cached. The folder is
// created first because the stream does not create missing directories.
void MessagesTest::cachePage(const std::string& fileName, const std::string& html) {
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + fileName, std::ios::binary) << html;
    LRUCacheManager::shared().add(CacheObject{fileName, fileName, fileName, 0, 0});
}

// Key and file name come from the resource itself, so the library finds the entry under the names
// it computes for that resource.
void MessagesTest::cacheResource(const Resource& resource, const std::string& bytes) {
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource.cacheFileName(), std::ios::binary) << bytes;
    LRUCacheManager::shared().add(CacheObject{resource.cacheKey(), "0_test", resource.cacheFileName(), 0, 0});
}

// Looks at the disk only, so it tells whether the file exists, not whether the cache still has an
// entry for it.
bool MessagesTest::inCacheFolder(const std::string& fileName) {
    return platform::FileManager::defaultManager().fileExists(NSFileManager::lruCacheFolderPath() + "/" + fileName);
}

} // namespace kestrevane::testing
