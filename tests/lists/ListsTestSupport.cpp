/*
 * Keeps one local backend alive for a suite and rebuilds the library's shared state around every
 * test. SetUp clears what the backend has seen, points the network client at it, starts a new
 * entry object for a new user and supplies a session; a test then adds routes, acts and pumps the
 * main queue through waitFor. Recording statistics is a separate step that depends on the user
 * made in SetUp and sets a flag telling TearDown to undo it. Events are read back from the
 * backend's requests, reading rows from those requests and from the statistics service.
 */
#include "tests/lists/ListsTestSupport.h"

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/statistics/StatisticsTestAccess.h"

namespace kestrevane::testing {

std::unique_ptr<LocalBackend> ListsBackendTest::backend_;

void ListsBackendTest::SetUpTestSuite() { backend_ = std::make_unique<LocalBackend>(); }

void ListsBackendTest::TearDownTestSuite() {
    // The network client is shared and outlives the suite, so it is reset and loses the
    // certificate path before the backend that supplied the path is destroyed.
    NetworkServiceTestAccess::reset(NetworkService::shared());
    NetworkService::shared().setCABundlePath(std::nullopt);
    backend_.reset();
}

void ListsBackendTest::SetUp() {
    installServices();
    backend().clearRoutes();
    backend().clearRequests();
    auto& network = NetworkService::shared();
    NetworkServiceTestAccess::reset(network);
    network.setCABundlePath(backend().caBundlePath());
    ReachabilityService::shared().stopMonitoring();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    // A user of its own per test: the record of opened stories outlives a test.
    static int users = 0;
    // The counter is raised before use, so the first test runs as "lists-user-1" and no two tests
    // in a process share a name.
    user_ = "lists-user-" + std::to_string(++users);
    entry().initWith(ServiceKeyMaker::make(backend().host()), std::nullopt, Settings(user_, std::nullopt, false, {}));
    network.setSession(Session{"sess-lists", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    // Work queued by the start runs now, before the test body adds its routes and callbacks.
    platform::MainQueue::shared().runUntilIdle();
}

void ListsBackendTest::TearDown() {
    // The observers capture this fixture, so they go first; the queue run below could otherwise
    // still add to posts.
    observers_.clear();
    if (statisticsRecorded_) {
        // Pending statistics work is finished before the state is cleared, so that it cannot write
        // rows back after the stored keys are removed.
        platform::MainQueue::shared().runUntilIdle();
        StatisticsTestAccess::reset();
        StatisticsTestAccess::setEventStatisticHosts(std::nullopt, std::nullopt);
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(StatisticManager::dataKey);
        defaults.removeObject(StatisticManager::tempDataKey);
    }
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    // What is still queued is dropped, not run: it may refer to objects of the finished test.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
}

bool ListsBackendTest::waitFor(const std::function<bool()>& done) {
    return platform::MainQueue::shared().waitPumping(done, 10);
}

std::string ListsBackendTest::feedJSON(const std::vector<std::string>& ids, const std::string& storyExtra,
                                       const std::string& feedExtra) {
    // Ids are inserted without quotes as JSON numbers, and the extras are bare members without
    // braces or outer commas. No ids with the feed extra "id": 42 gives {"id": 42, "stories": []}.
    // The story extra comes after the fixed members, so a key it repeats, such as slides_count,
    // appears a second time.
    std::string stories;
    for (const auto& id : ids) {
        if (!stories.empty()) stories += ",";
        stories += R"({"id": )" + id + R"(, "slides_count": 1, "title": "Story )" + id + R"(", "stat_title": "Stat )" +
                   id + "\"" + (storyExtra.empty() ? "" : ", " + storyExtra) + "}";
    }
    return "{" + (feedExtra.empty() ? std::string() : feedExtra + ", ") + R"("stories": [)" + stories + "]}";
}

void ListsBackendTest::recordStatistics() {
    auto& defaults = platform::UserDefaults::standard();
    // Stored rows are removed before the statistics are started again below, so nothing saved by
    // an earlier test is there to be picked up.
    defaults.removeObject(StatisticManager::dataKey);
    defaults.removeObject(StatisticManager::tempDataKey);
    StatisticsTestAccess::reset();
    StatisticsTestAccess::setEventStatisticHosts(backend().host(), backend().host());
    backend().route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    backend().route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));
    StatisticService::shared().setSendStatistic(true);
    auto& events = StatisticManager::shared();
    events.setSendStatistic(true);
    // The session id has to be the one given to the network client in SetUp, so that events and
    // requests belong to the same session.
    events.start(user_, "sess-lists");
    platform::MainQueue::shared().runUntilIdle();
    statisticsRecorded_ = true;
}

std::vector<std::string> ListsBackendTest::eventStatistics() {
    std::vector<std::string> described;
    for (const auto& request : backend().requests("GET", RouteMatch::prefix("/stat/"))) {
        // The event name is the rest of the path, so "/stat/link" with i=701 and f=31 becomes
        // "link i=701 f=31". Keys come in a fixed order whatever the query's order, and an absent
        // key leaves no trace.
        std::string text = request.path.substr(std::string("/stat/").size());
        for (const char* key : {"i", "t", "w", "f"})
            if (auto value = request.queryValue(key)) text += std::string(" ") + key + "=" + *value;
        described.push_back(text);
    }
    return described;
}

std::vector<std::vector<std::int64_t>> ListsBackendTest::readingRows() {
    std::vector<std::vector<std::int64_t>> rows;
    for (const auto& request : backend().requests("POST", RouteMatch::prefix("/v2/session/"))) {
        auto body = kestrevane::platform::JSONReader::parse(request.body);
        if (!body.is_object() || !body.contains("data")) continue;
        for (const auto& row : body["data"]) rows.push_back(row.get<std::vector<std::int64_t>>());
    }
    for (const auto& row : StatisticService::shared().data()) rows.emplace_back(row.begin(), row.end());
    // Only rows of five numbers are kept, which is what lets callers index them freely. The filter
    // runs once over sent and pending rows alike.
    std::erase_if(rows, [](const std::vector<std::int64_t>& row) { return row.size() != 5; });
    return rows;
}

void ListsBackendTest::recordPosts(const std::vector<std::string>& names) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name : names) {
        observers_.emplace_back(center, center.addObserver(name, [this](const platform::Notification& n) {
                                    posts.push_back(n);
                                }));
    }
}

} // namespace kestrevane::testing
