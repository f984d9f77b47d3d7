/*
 * Puts the library into a known state for each statistics test and connects it to two local
 * backends. SetUp writes a combined certificate file and calls prepare, which resets the shared
 * objects, points the client at the backends and registers default answers; cleanUp lifts those
 * overrides, and restart runs both within one test. A test then acts, pumps the main queue or
 * advances its clock, and reads what the backends, the recorders or the user defaults hold. The
 * state lives in process-wide singletons, so an override added to prepare needs its counterpart in
 * cleanUp or it leaks into the next test.
 */
#include "tests/statistics/StatisticsTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/statistics/StatisticsTestAccess.h"

namespace kestrevane::testing {

// ---- recorders ------------------------------------------------------------------------------

std::vector<KSVLogLevel> StatisticsLogRecorder::level() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

void StatisticsLogRecorder::setLevel(std::vector<KSVLogLevel> levels) {
    std::lock_guard lock(mutex_);
    levels_ = std::move(levels);
}

void StatisticsLogRecorder::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    records_.push_back(object);
}

std::vector<KSVLogObject> StatisticsLogRecorder::records() const {
    // The copy is made under the lock, so the caller gets a snapshot that later log calls can't
    // change while it is being read.
    std::lock_guard lock(mutex_);
    return records_;
}

// Searches the snapshot from records() and takes no lock of its own: the mutex is not recursive,
// so holding it here while calling records() would deadlock.
std::vector<KSVLogObject> StatisticsLogRecorder::containing(const std::string& text) const {
    std::vector<KSVLogObject> found;
    for (const auto& record : records()) {
        for (const auto* part : {&record.message, &record.warning, &record.error}) {
            // An absent part is skipped before its text is read. The break after a hit keeps a
            // record that matches in both message and error from being listed twice.
            if (*part && part->value().find(text) != std::string::npos) {
                found.push_back(record);
                break;
            }
        }
    }
    return found;
}

RequestLogRecorder::RequestLogRecorder() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {RequestLogNames::CreateRequest, RequestLogNames::AppendResponse}) {
        // The observer holds a plain pointer to this recorder, so its token is kept for the
        // destructor to end the registration.
        tokens_.push_back(center.addObserver(name, [this](const platform::Notification& notification) {
            std::lock_guard lock(mutex_);
            posts_.push_back(notification);
        }));
    }
}

// Without the removal, a notification posted after the recorder is gone would call into a
// destroyed object.
RequestLogRecorder::~RequestLogRecorder() {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::vector<platform::Notification> RequestLogRecorder::posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
}

// ---- fixture --------------------------------------------------------------------------------

namespace {

// Cleared by both prepare and cleanUp. A new persisted record has to be listed here, or its
// entries carry over from one test to the next.
const char* const kStatisticsRecordKeys[] = {
    StatisticManager::dataKey,       StatisticManager::tempDataKey,       BannerStatisticManager::dataKey,
    BannerStatisticManager::tempDataKey, IAMStatisticManager::dataKey, IAMStatisticManager::tempDataKey,
};

// A file that can't be opened gives an empty string, not an error, so a wrong bundle path shows up
// later as a failed connection.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

void StatisticsTest::SetUp() {
    installServices();
    // One CA bundle that trusts both backends.
    static std::atomic<int> bundles{0};
    // The process id keeps parallel test processes apart and the counter keeps fixtures within one
    // process apart: process 4120 names its third file statistics-ca-4120-2.pem.
    caBundle_ = platform::FileManager::temporaryDirectory() + "/statistics-ca-" + std::to_string(::getpid()) + "-" +
                std::to_string(bundles++) + ".pem";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before prepare hands its path to the client. The newline keeps the two certificate texts
    // apart when the first doesn't end with one.
    std::ofstream(caBundle_, std::ios::binary) << fileText(api.caBundlePath()) << "\n" << fileText(stat.caBundlePath());
    prepare();
}

// The library is reset while the backends still run, and the bundle is deleted after cleanUp has
// taken its path off the client.
void StatisticsTest::TearDown() {
    cleanUp();
    api.stop();
    stat.stop();
    std::remove(caBundle_.c_str());
}

// The backends keep running, so their hosts and the bundle file stay valid. The logger is
// replaced, though: a pointer saved before the call shows just the earlier records. A session
// route has to be registered again.
void StatisticsTest::restart() {
    cleanUp();
    resetTestEnvironment();
    for (auto* backend : {&api, &stat}) {
        backend->releaseAnswers();
        backend->clearRoutes();
        // Cleared last, so requests recorded during the two steps above are dropped as well.
        backend->clearRequests();
    }
    prepare();
}

void StatisticsTest::prepare() {
    NetworkServiceTestAccess::reset(network());
    // The new entry object has to be in place before setLogger, because entry() looks up the
    // shared one at each call.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    logger = std::make_shared<StatisticsLogRecorder>();
    entry().setLogger(logger);
    platform::AppInfo app;
    app.name = "StoryHost";
    app.bundleIdentifier = "com.example.storyhost";
    app.version = "2.4.1";
    app.build = "241";
    platform::AppInfo::setCurrent(app);

    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : kStatisticsRecordKeys) defaults.removeObject(key);
    StatisticsTestAccess::reset();

    network().setCABundlePath(caBundle_);
    // The production host comes first and the test host second. Both backends therefore get a
    // "/stat/" route below, and the backend that records a request shows which host the library
    // chose.
    StatisticsTestAccess::setEventStatisticHosts(stat.host(), api.host());
    NetworkServiceTestAccess::setProfilingRoot(api.baseURL() + "/");

    // Session opening has no default answer here; a test registers one through routeSessionOpen or
    // openSession.
    api.route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));
    api.route("POST", "/v2/session/close", BackendAnswer::json({{"status", "ok"}}));
    api.route("POST", RouteMatch::prefix("/v2/banner/"), BackendAnswer::empty(204));
    api.route("POST", RouteMatch::prefix("/v2/inappmessaging/message/"), BackendAnswer::empty(204));
    api.route("POST", "/profiling/timing", BackendAnswer::empty(204));
    api.route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    stat.route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
}

void StatisticsTest::cleanUp() {
    StatisticsTestAccess::reset();
    StatisticsTestAccess::setEventStatisticHosts(std::nullopt, std::nullopt);
    NetworkServiceTestAccess::setProfilingRoot(std::nullopt);
    NetworkServiceTestAccess::reset(network());
    ReachabilityService::shared().stopMonitoring();
    network().setCABundlePath(std::nullopt);
    // Blocks still queued are dropped, otherwise the next test's first pump would run them against
    // its own fresh state.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    platform::AppInfo::resetToSystemDefaults();
    auto& defaults = platform::UserDefaults::standard();
    // The records go last, so that anything the steps above wrote under these keys is removed too.
    for (const char* key : kStatisticsRecordKeys) defaults.removeObject(key);
}

Settings StatisticsTest::user(const std::string& userID) { return Settings(userID, std::nullopt, false, {}); }

Settings StatisticsTest::anonymousUser() { return Settings("ignored", std::nullopt, true, {}); }

std::string StatisticsTest::serviceKey() const { return ServiceKeyMaker::make(api.host()); }

void StatisticsTest::start(std::optional<Settings> settings) {
    entry().initWith(serviceKey(), std::nullopt, std::move(settings));
}

// Takes the session fixture with its links pointing at `api` and overwrites the id and the three
// permission flags; the other fields stay as the fixture has them.
void StatisticsTest::routeSessionOpen(const std::string& sessionID, SessionPermissions permissions) {
    auto answer = kestrevane::platform::JSONReader::parse(fixtureText("session.json", api.baseURL()));
    answer["session"]["id"] = sessionID;
    answer["is_allow_statistic_v1"] = permissions.readingStatistics;
    answer["is_allow_statistic_v2"] = permissions.eventStatistics;
    answer["is_allow_profiling"] = permissions.profiling;
    api.route("POST", "/v2/session/open", BackendAnswer::json(answer));
}

void StatisticsTest::openSession(const std::string& sessionID, SessionPermissions permissions) {
    routeSessionOpen(sessionID, permissions);
    // Empty means no callback yet, which keeps a timeout apart from an answer of false. The two
    // assertions below report these cases separately, and the value may be read only after the
    // first has passed.
    std::optional<bool> opened;
    SessionService::openSession([&opened](bool success, std::optional<std::string>) { opened = success; });
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); })) << "the session did not open";
    ASSERT_TRUE(*opened);
    // Runs what the callback left on the main queue, so the session's effects are in place when
    // the test goes on.
    pump();
}

bool StatisticsTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

// Does not wait for a backend's answer; use waitFor for anything that crosses the network.
void StatisticsTest::pump() { platform::MainQueue::shared().runUntilIdle(); }

void StatisticsTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

// Covers the production host alone. When the library uses the test host, the same requests are
// found with apiRequests("/stat/").
std::vector<RecordedRequest> StatisticsTest::statRequests() const {
    return stat.requests("GET", RouteMatch::prefix("/stat/"));
}

std::vector<RecordedRequest> StatisticsTest::apiRequests(const std::string& prefix) const {
    return api.requests("*", RouteMatch::prefix(prefix));
}

// The order matters: the pump lets the main queue's turn end, which starts the writes, and the
// wait lets them finish before the read. A missing record comes back as an empty dictionary, so
// the two can't be told apart here.
platform::PlistValue::Dictionary StatisticsTest::storedRecord(const std::string& key) {
    pump();
    StatisticsTestAccess::waitForStoreWrites();
    return platform::UserDefaults::standard().dictionary(key).value_or(platform::PlistValue::Dictionary{});
}

} // namespace kestrevane::testing
