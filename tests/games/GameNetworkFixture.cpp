/*
 * Puts the library's shared objects into a known state around each game test and gives tests small
 * steps to drive the main queue. SetUp replaces the shared entry object, resets the shared network
 * client and makes it trust the fixture's own backend; TearDown resets both again and then stops
 * that backend. start builds its service key from the backend's host, so it belongs after SetUp,
 * and startWithSession adds the session that SetUp's route answers. Callbacks arrive through the
 * main queue, which a test has to pump itself.
 */
#include "tests/games/GameNetworkFixture.h"

#include <optional>

#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/games/GameLogger.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"

namespace kestrevane::testing {

namespace {

// Runs at both ends of a test, so a run that was cut short leaves no records or game files to the
// next one.
void clearGameState() {
    platform::UserDefaults::standard().removeObject(GameLogger::storeKey);
    platform::FileManager::defaultManager().removeItem(NSFileManager::gamesPath());
}

} // namespace

void GameNetworkTest::SetUp() {
    NetworkServiceTestAccess::reset(NetworkService::shared());
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    // Installed before monitoring starts, so that the service watches the settable monitor, the
    // one setConnection later fetches with latest().
    platform::SettableReachabilityMonitor::installAsFactory(platform::ReachabilityMonitor::Connection::wifi);
    ReachabilityService::shared().startMonitoring();
    clearGameState();
    backend.route("POST", "/v2/session/open", BackendAnswer::jsonText(fixtureText("session.json", backend.baseURL())));
}

void GameNetworkTest::TearDown() {
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    NetworkService::shared().setCABundlePath(std::nullopt);
    // Blocks still queued may refer to locals of the finished test, so they are dropped, not run.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    clearGameState();
    backend.stop();
}

void GameNetworkTest::start() {
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend.host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}));
}

void GameNetworkTest::startWithSession() {
    start();
    std::optional<bool> opened;
    SessionService::openSession([&opened](bool success, std::optional<std::string>) { opened = success; });
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); })) << "the session did not open";
    ASSERT_TRUE(*opened);
    pump();
}

void GameNetworkTest::setConnection(platform::ReachabilityMonitor::Connection connection) {
    auto monitor = platform::SettableReachabilityMonitor::latest();
    ASSERT_NE(monitor, nullptr);
    monitor->setConnection(connection);
    pump();
}

bool GameNetworkTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

void GameNetworkTest::pump() { platform::MainQueue::shared().runUntilIdle(); }

void GameNetworkTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

std::vector<RecordedRequest> GameNetworkTest::requestsTo(const std::string& prefix) const {
    return backend.requests("*", RouteMatch::prefix(prefix));
}

} // namespace kestrevane::testing
