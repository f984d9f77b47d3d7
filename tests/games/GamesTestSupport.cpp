/*
 * Gives the games tests their canned server answers, file and gzip helpers, thread-safe recorders
 * and a fixture that runs the library against a local backend. The recorders guard their lists
 * with a mutex and hand out copies, so a test can filter them while other threads still append.
 * The fixture works on process-wide services, so it clears them both before and after a test.
 * Tests drive the main queue themselves: they wait for a condition, or pump for a fixed time to
 * show that nothing more happens.
 */
#include "tests/games/GamesTestSupport.h"

#include <zlib.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameFileDigests.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"

namespace kestrevane::testing {

void GameLogRecorder::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    records_.push_back(object);
}

std::vector<KSVLogObject> GameLogRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Filters the copy that records() returns and takes no lock itself; the mutex is not recursive, so
// locking it here as well would block on the inner call.
std::vector<KSVLogObject> GameLogRecorder::records(const std::string& function) const {
    std::vector<KSVLogObject> matching;
    for (auto& record : records()) {
        if (record.data.function == function) matching.push_back(record);
    }
    return matching;
}

// The braces decide the JSON type: a list of pairs that start with a string becomes an object, and
// one more pair of braces around it, as in "resources" and "archiveItems", makes an array with one
// object.
nlohmann::json fullLaunchAnswer(const std::string& downloadUrl) {
    return {
        {"splashScreen", {{"url", "https://cdn.test/splash.png"}, {"size", 10}, {"key", "splash"}, {"sha1", "aa"}}},
        {"splashLottieScreen",
         {{"url", "https://cdn.test/anim.lottie"}, {"size", 20}, {"sha1", "bb"}, {"durationMinimalMs", 1500}}},
        {"screenOptions", {{"fullScreen", true}, {"orientation", "portrait"}}},
        {"resources", {{{"url", "https://cdn.test/r1.png"}, {"size", 3}, {"key", "r1.png"}, {"sha1", "cc"}}}},
        {"archiveItems", {{{"item", "index.html"}, {"sha1", "dd"}}}},
        {"url", "https://cdn.test/games/page"},
        {"downloadUrl", downloadUrl},
        {"initCode", "window.start({{%sdkConfig}});"},
        {"archiveSize", 1234},
        {"archiveSha1", "ee"},
        {"canTryReloadCount", 3},
        {"loggerLevel", 2},
        {"instanceUserData", {{"score", 5}}},
    };
}

nlohmann::json fullPreloadEntry(int id, const std::string& downloadUrl) {
    // Built from the launch answer so that both stay in step: a key added there appears here too
    // unless it is listed for removal.
    nlohmann::json entry = fullLaunchAnswer(downloadUrl);
    for (const char* key : {"screenOptions", "initCode", "canTryReloadCount", "loggerLevel", "instanceUserData"}) {
        entry.erase(key);
    }
    entry["id"] = id;
    return entry;
}

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

bool writeFileAt(const std::string& path, const std::string& contents) {
    auto& files = platform::FileManager::defaultManager();
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && !files.createDirectory(path.substr(0, slash), true)) return false;
    return files.writeData(bytesOf(contents), path);
}

// An unreadable file and an empty one both give an empty text; check that the file exists where
// the difference matters.
std::string readFileAt(const std::string& path) {
    auto contents = platform::FileManager::defaultManager().contents(path);
    if (contents.isFailure()) return {};
    return std::string(contents.value().begin(), contents.value().end());
}

void GameEvents::add(std::string entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Called after the lock is released, because a woken wait may check its condition through
    // entries(), which needs the same mutex.
    platform::MainQueue::shared().wakeWaiters();
}

std::vector<std::string> GameEvents::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t GameEvents::count(const std::string& prefix) const { return matching(prefix).size(); }

std::vector<std::string> GameEvents::matching(const std::string& prefix) const {
    std::vector<std::string> found;
    for (auto& entry : entries()) {
        // With position 0, rfind tests only the start of the entry, so a match further in does not
        // count and an empty prefix matches everything.
        if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    }
    return found;
}

void GameEvents::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::string gzipText(const std::string& text) {
    z_stream stream{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case so that one deflate call with Z_FINISH can write everything; the
    // resize to total_out then cuts off the unused rest.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void GameBackendTest::SetUp() {
    installServices();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    // The logger and the CA bundle are set before initWith, so records and connections made during
    // the start already use them.
    Kestrevane::shared().setLogger(logger);
    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    auto& files = platform::FileManager::defaultManager();
    if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    // Cleared together with the cache folder, since the shared digests may belong to files that
    // were just removed.
    GameFileDigests::shared().clear();
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend.host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}));
    NetworkService::shared().setSession(Session{"sess-games", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    // Runs what the start has queued, so that a test begins with an idle main queue.
    platform::MainQueue::shared().runUntilIdle();
}

void GameBackendTest::TearDown() {
    // Stopping the backend first prevents new answers, and the short pump lets those under way
    // finish. What is still queued after the resets is discarded, or it would run inside the next
    // test.
    backend.stop();
    settle(0.05);
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(std::nullopt);
}

bool GameBackendTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

void GameBackendTest::settle(double seconds) {
    // The condition never holds, so each call takes the full time.
    platform::MainQueue::shared().waitPumping([] { return false; }, seconds);
}

std::size_t GameBackendTest::hits(const std::string& path) const {
    std::size_t count = 0;
    // Compares the whole path, so a request for something below `path` is not counted.
    for (const auto& request : backend.requests()) count += request.path == path ? 1 : 0;
    return count;
}

std::string GameBackendTest::address(const std::string& path) const { return backend.baseURL() + path; }

} // namespace kestrevane::testing
