/*
 * Shared support for tests of StoryAssetsManager, run against a test backend. Set-up starts the
 * backend, installs a log recorder and gives the test a fresh manager whose state changes are
 * collected. A test then describes assets with serve() or listed(), lets the manager work, waits
 * with settled(), and checks the states, log entries and stored files.
 */
#include "tests/cache/AssetTestSupport.h"

#include <fstream>
#include <sstream>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::testing {

// An entry with both a message and an error lands in both lists. Each is stored as "function:
// text", the form errorsStartingWith() matches against.
void AssetLogRecorder::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    if (object.message) messages_.push_back(object.data.function + ": " + *object.message);
    if (object.error) errors_.push_back(object.data.function + ": " + *object.error);
}

std::vector<std::string> AssetLogRecorder::messages() const {
    // The list is copied under the lock, so a caller can go through it while new entries arrive.
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> AssetLogRecorder::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::size_t AssetLogRecorder::errorsStartingWith(const std::string& prefix) const {
    std::size_t count = 0;
    // rfind from position 0 can match only at the start, making this a prefix test; an empty
    // prefix counts every error.
    for (const auto& error : errors()) count += error.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

void StoryAssetsTest::SetUp() {
    CacheBackendTest::SetUp();
    start();
    log = std::make_shared<AssetLogRecorder>();
    // Installed before freshManager(), so that what the new manager logs reaches this recorder.
    Kestrevane::shared().setLogger(log);
    freshManager();
}

void StoryAssetsTest::freshManager() {
    // The old manager and its saved record go before manager() is called again, so the observer is
    // attached with no earlier record left.
    StoryAssetsManagerTestAccess::resetShared();
    platform::UserDefaults::standard().removeObject(StoryAssetsManager::recordKey);
    states_.clear();
    stateObserver_ = manager().addStateObserver([this](StoryAssetsState state) {
        // States arrive on the main thread only, which is why states_ has no lock.
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        states_.push_back(description(state));
    });
}

void StoryAssetsTest::TearDown() {
    manager().cancel();
    // The observer captures this fixture, so it is removed before the queue is drained and the
    // fixture goes away.
    manager().removeStateObserver(stateObserver_);
    // The hook is set globally and would otherwise still run in later tests.
    platform::FileManagerTestAccess::setBeforeRemoveHook(nullptr);
    platform::MainQueue::shared().runUntilIdle();
    CacheBackendTest::TearDown();
}

StoryAsset StoryAssetsTest::serve(const std::string& name, const std::string& body, const std::string& mimeType) {
    backend.route("GET", "/assets/" + name, BackendAnswer::bytes(body, mimeType));
    // The digest is taken from the body being served, so the listing and the download agree.
    auto asset = listed(name, backend.url("/assets/" + name).absoluteString(), sha1(Data(body.begin(), body.end())));
    asset.mimeType = mimeType;
    asset.size = static_cast<std::int64_t>(body.size());
    return asset;
}

// Builds a listing without adding a route or setting a size. The key depends on the name alone, so
// it stays the same when the url differs.
StoryAsset StoryAssetsTest::listed(const std::string& name, const std::string& url, const std::string& sha1) {
    StoryAsset asset;
    asset.url = url;
    asset.type = "font-face";
    asset.format = "woff2";
    asset.mimeType = "font/woff2";
    asset.sha1 = sha1;
    asset.key = "https://cdn.example/fonts/" + name;
    asset.filename = name;
    return asset;
}

std::vector<std::string> StoryAssetsTest::states() const { return states_; }

void StoryAssetsTest::clearStates() { states_.clear(); }

// Call it once the pass has begun: an idle manager with no downloads meets the condition at once.
bool StoryAssetsTest::settled() {
    // A failure is told as soon as one download fails, while the others may still be writing
    // their files: the pass is over only when every download's outcome has been taken.
    return waitFor([] {
        return manager().state() != StoryAssetsState::process &&
               StoryAssetsManagerTestAccess::runningDownloads(manager()) == 0;
    });
}

std::optional<std::string> StoryAssetsTest::storedFile(const std::string& name) {
    auto bytes = platform::FileManager::defaultManager().contents(StoryAssetsManager::folderPath() + "/" + name);
    // An unreadable or absent file gives nullopt, whereas an empty file gives an empty string.
    if (bytes.isFailure()) return std::nullopt;
    return std::string(bytes.value().begin(), bytes.value().end());
}

} // namespace kestrevane::testing
