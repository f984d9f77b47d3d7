/*
 * Gives each user-story test a new shared Kestrevane object, reset network and download services,
 * and cleared cache folders, all set against the local backend. Tests that need a session call
 * startWithSession, which uses the route added in SetUp. They then drive the main queue themselves
 * through waitFor, pump and advance, and look up what the backend received with requestsTo. Two
 * helpers at the end read and write whole files.
 */
#include "tests/ugc/UGCTestSupport.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/ugc/EditorDownloadServiceTestAccess.h"

namespace kestrevane::testing {

namespace {

// Runs at both ends of a test, so files left by an interrupted run do not reach the next one
// either.
void clearUGCFolders() {
    auto& files = platform::FileManager::defaultManager();
    files.removeItem(NSFileManager::sdkCachePath());
    files.removeItem(NSFileManager::assetsCachePath());
}

} // namespace

void UGCTest::SetUp() {
    NetworkServiceTestAccess::reset(NetworkService::shared());
    EditorDownloadServiceTestAccess::reset(EditorDownloadService::shared());
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    Kestrevane::shared().isLoggingEnabled = false;
    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    // The factory has to be in place before monitoring starts; setConnection later changes the
    // latest monitor of this kind.
    platform::SettableReachabilityMonitor::installAsFactory(platform::ReachabilityMonitor::Connection::wifi);
    ReachabilityService::shared().startMonitoring();
    clearUGCFolders();
    backend.route("POST", "/v2/session/open", BackendAnswer::jsonText(fixtureText("session.json", backend.baseURL())));
}

void UGCTest::TearDown() {
    EditorDownloadServiceTestAccess::reset(EditorDownloadService::shared());
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    NetworkService::shared().setCABundlePath(std::nullopt);
    // Drops steps that are still queued, which would otherwise run during the next test against
    // its new shared object.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    clearUGCFolders();
    backend.stop();
}

void UGCTest::startWithSession() {
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend.host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}));
    // Empty until the callback runs, which separates a session that never answered from one that
    // was refused.
    std::optional<bool> opened;
    SessionService::openSession([&opened](bool success, std::optional<std::string>) { opened = success; });
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); })) << "the session did not open";
    ASSERT_TRUE(*opened);
    pump();
}

void UGCTest::setConnection(platform::ReachabilityMonitor::Connection connection) {
    auto monitor = platform::SettableReachabilityMonitor::latest();
    ASSERT_NE(monitor, nullptr);
    monitor->setConnection(connection);
    // Lets work queued by the change run before the caller goes on.
    pump();
}

bool UGCTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

void UGCTest::pump() { platform::MainQueue::shared().runUntilIdle(); }

void UGCTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

std::vector<RecordedRequest> UGCTest::requestsTo(const std::string& prefix) const {
    // "*" matches any HTTP method, so only the path prefix selects.
    return backend.requests("*", RouteMatch::prefix(prefix));
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // Replaces earlier contents entirely. The folder must already exist, because ofstream does not
    // create it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

} // namespace kestrevane::testing
