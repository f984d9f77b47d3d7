#include "tests/lists/ListsTestSupport.h"

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"

namespace kestrevane::testing {

std::unique_ptr<LocalBackend> ListsBackendTest::backend_;

void ListsBackendTest::SetUpTestSuite() { backend_ = std::make_unique<LocalBackend>(); }

void ListsBackendTest::TearDownTestSuite() {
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
    const std::string user = "lists-user-" + std::to_string(++users);
    entry().initWith(ServiceKeyMaker::make(backend().host()), std::nullopt, Settings(user, std::nullopt, false, {}));
    network.setSession(Session{"sess-lists", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    platform::MainQueue::shared().runUntilIdle();
}

void ListsBackendTest::TearDown() {
    observers_.clear();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
}

bool ListsBackendTest::waitFor(const std::function<bool()>& done) {
    return platform::MainQueue::shared().waitPumping(done, 10);
}

std::string ListsBackendTest::feedJSON(const std::vector<std::string>& ids, const std::string& storyExtra,
                                       const std::string& feedExtra) {
    std::string stories;
    for (const auto& id : ids) {
        if (!stories.empty()) stories += ",";
        stories += R"({"id": )" + id + R"(, "slides_count": 1, "title": "Story )" + id + R"(", "stat_title": "Stat )" +
                   id + "\"" + (storyExtra.empty() ? "" : ", " + storyExtra) + "}";
    }
    return "{" + (feedExtra.empty() ? std::string() : feedExtra + ", ") + R"("stories": [)" + stories + "]}";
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
