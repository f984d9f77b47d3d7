// The game reader and the game's files, against the local backend: when the page's
// configuration carries the service key and session id, files found on disk, a preload
// joined, a relaunch while the files are on their way, and the splash animation with the
// animation module linked.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameFileCheck.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/games/GameManagerTestAccess.h"
#include "testing/platform/runtime/AnimationModuleStandIn.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/games/GameReaderFixture.h"

namespace kestrevane::testing {

namespace {

// Holds the answers of a backend route until it is opened (at the latest when it goes).
class AnswerGate {
public:
    ~AnswerGate() { open(); }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->opened = true;
        state_->changed.notify_all();
    }
    /// A handler answering `answer` once the gate is open.
    LocalBackend::Handler handler(BackendAnswer answer) const {
        return [state = state_, answer](const RecordedRequest&) {
            std::unique_lock lock(state->mutex);
            state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->opened; });
            return answer;
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool opened = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class GameReaderFilesTest : public GameReaderTest {
protected:
    // Presents a reader for `id` and waits until its page loads (true) or the host hears of a
    // failure (false).
    bool openReader(const std::string& id, std::shared_ptr<GameReader>& reader) {
        reader = GameReader::create(std::make_shared<Game>(id), nullptr, [] {});
        host->present(reader, false);
        const auto failuresBefore = failures.size();
        waitFor([&] { return pageLoaded(*reader) || failures.size() > failuresBefore; });
        if (!pageLoaded(*reader)) return false;
        EXPECT_TRUE(platform::WebViewDriver::finishNavigation(*reader->webView()));
        platform::MainQueue::shared().runUntilIdle();
        return true;
    }
    static bool pageLoaded(GameReader& reader) {
        if (!reader.webView()) return false;
        for (const auto& load : platform::WebViewDriver::loads(*reader.webView()))
            if (load.kind == platform::WebViewLoad::Kind::fileURL) return true;
        return false;
    }
    void dismiss() {
        host->dismiss(false);
        platform::MainQueue::shared().runUntilIdle();
    }
    // "credentials", "none" (the page got null for both), or what the host was told.
    std::string credentialsOf(GameReader& reader) {
        auto config = pageConfig(reader);
        if (!config) return "no start-up script";
        const auto& key = (*config)["apiKey"];
        const auto& session = (*config)["sessionId"];
        if (key.is_null() && session.is_null()) return "none";
        if (key == *NetworkService::shared().serviceKey() && session == "sess-games") return "credentials";
        return "partly: " + config->dump();
    }
};

} // namespace

// The service key and session id reach the page only once the files on disk have passed
// every digest the launch answer lists, and one of those covers the game's code.
TEST_F(GameReaderFilesTest, CredentialsFollowTheDigestsTheFilesOnDiskPassed) {
    const std::string wrongSHA(40, '0');
    struct Case {
        const char* name;
        nlohmann::json launch;                  // merged over the served launch answer
        std::function<void(const Game&)> again; // non-null: opened a second time after this
        std::string outcome;                    // of the last opening
        std::size_t archiveFetches;
    };
    const nlohmann::json archiveOnly = {{"archiveItems", nlohmann::json::array()}};
    const nlohmann::json itemsOnly = {{"archiveSize", nullptr}, {"archiveSha1", nullptr}};
    const auto folderOf = [](const Game& game) { return GameFileManager::gameFolderPath(game); };
    const std::vector<Case> cases = {
        {"archive digest, downloaded", archiveOnly, nullptr, "credentials", 1},
        {"archive digest, from disk", archiveOnly, [](const Game&) {}, "credentials", 1},
        {"archive digest, a file on disk changed", archiveOnly,
         [&](const Game& game) { ASSERT_TRUE(writeFileAt(folderOf(game) + "/index.html", "<html>else</html>")); },
         "File(s) not found or do not match signatures", 1},
        {"archive digest, a folder that holds no record of its archive", archiveOnly,
         [&](const Game& game) {
             ASSERT_TRUE(platform::FileManager::defaultManager().removeItem(folderOf(game) + "/" +
                                                                           GameFileCheck::recordFileName));
         },
         "credentials", 2},
        {"archive items, from disk", itemsOnly, [](const Game&) {}, "credentials", 1},
        {"no digest", {{"archiveSize", nullptr}, {"archiveSha1", nullptr}, {"archiveItems", nlohmann::json::array()}},
         nullptr, "none", 1},
        {"a resource file that does not match its digest",
         {{"resources", {{{"url", address("/res/r1")}, {"key", "r1"}, {"sha1", wrongSHA}}}}}, nullptr, "none", 1},
    };
    backend.route("GET", RouteMatch::exact("/res/r1"), BackendAnswer::bytes("resource"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FileManager::defaultManager().removeItem(NSFileManager::sdkCachePath());
        backend.clearRequests();
        failures.clear();
        serveGame("g1", c.launch);
        std::shared_ptr<GameReader> reader;
        ASSERT_TRUE(openReader("g1", reader));
        if (c.again) {
            EXPECT_EQ(credentialsOf(*reader), "credentials") << "the first opening";
            c.again(*reader->game);
            dismiss();
            openReader("g1", reader);
        }
        const std::string outcome = failures.empty() ? credentialsOf(*reader) : failures.back();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(hits(archivePathOf("g1")), c.archiveFetches);
        dismiss();
    }
}

// A reader that asks for a game a preload is fetching joins that work: one transfer, and the
// page gets its credentials once the joined files pass the reader's digests.
TEST_F(GameReaderFilesTest, AJoinedPreloadServesCheckedFiles) {
    serveGame("7");
    AnswerGate gate;
    backend.route("GET", RouteMatch::exact(archivePathOf("7")), gate.handler(BackendAnswer::bytes(archiveOf("7"))));
    // The preload announces the archive the launch answer names, without its item list.
    auto entry = fullPreloadEntry(7, address(archivePathOf("7")));
    entry["archiveSize"] = archiveOf("7").size();
    entry["archiveSha1"] = sha1(bytesOf(archiveOf("7")));
    entry["archiveItems"] = nlohmann::json::array();
    entry["resources"] = nlohmann::json::array();
    entry["splashScreen"] = nlohmann::json::object();
    entry["splashLottieScreen"] = {{"size", 0}, {"sha1", ""}, {"durationMinimalMs", 0}};
    backend.route("GET", RouteMatch::exact("/v2/game/preload"), BackendAnswer::json(nlohmann::json::array({entry})));

    GameManager::shared().preloadGames();
    ASSERT_TRUE(waitFor([&] { return hits(archivePathOf("7")) == 1; }));
    auto reader = GameReader::create(std::make_shared<Game>("7"), nullptr, [] {});
    host->present(reader, false);
    ASSERT_TRUE(waitFor([&] { return hits("/v2/game/7/launch") == 1; }));
    ASSERT_TRUE(waitFor([&] { return logger->records("getGameIfNeeded()").size() == 1; }));
    GameManagerTestAccess::drain(GameManager::shared());
    gate.open();
    ASSERT_TRUE(waitFor([&] { return pageLoaded(*reader); }));
    ASSERT_TRUE(platform::WebViewDriver::finishNavigation(*reader->webView()));
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(credentialsOf(*reader), "credentials");
    EXPECT_EQ(hits(archivePathOf("7")), 1u) << "the preload's transfer was joined";
    EXPECT_TRUE(failures.empty());
}

// A relaunch while the files are on their way asks for them again; the answer to the first
// request is no failure of the game.
TEST_F(GameReaderFilesTest, ARelaunchWhileTheFilesComeShowsNoFailure) {
    AnswerGate gate;
    backend.route("GET", RouteMatch::exact(archivePathOf("g1")), gate.handler(BackendAnswer::bytes(archiveOf("g1"))));
    auto reader = GameReader::create(std::make_shared<Game>("g1"), nullptr, [] {});
    host->present(reader, false);
    ASSERT_TRUE(waitFor([&] { return hits(archivePathOf("g1")) == 1; }));
    post(*reader, "reloadGameReader", nullptr);
    platform::MainQueue::shared().advance(0.2);
    ASSERT_TRUE(waitFor([&] { return logger->records("getGameIfNeeded()").size() == 2; })) << "launched again";
    GameManagerTestAccess::drain(GameManager::shared());
    platform::MainQueue::shared().runUntilIdle();
    gate.open();
    ASSERT_TRUE(waitFor([&] { return pageLoaded(*reader); }));
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(reader->refreshPalceholderView->isHidden());
    EXPECT_EQ(hits(archivePathOf("g1")), 1u);
}

// With the animation module linked, the splash animation is fetched off the main queue: the
// reader comes up and loads its page while the animation is still on its way, and the
// animation reaches the placeholder when it arrives.
TEST_F(GameReaderFilesTest, TheSplashAnimationArrivesWithoutHoldingTheReader) {
    AnimationModuleStandIn module;
    const std::string animation = "{\"v\":\"5.7\",\"layers\":[]}";
    AnswerGate gate;
    backend.route("GET", RouteMatch::exact("/anim/g1.lottie"), gate.handler(BackendAnswer::bytes(animation)));
    serveGame("g1", {{"splashLottieScreen",
                      {{"url", address("/anim/g1.lottie")},
                       {"size", animation.size()},
                       {"sha1", sha1(bytesOf(animation))},
                       {"durationMinimalMs", 500}}}});
    std::shared_ptr<GameReader> reader;
    ASSERT_TRUE(openReader("g1", reader)) << "the page loads while the animation is held";
    EXPECT_EQ(hits("/anim/g1.lottie"), 1u);
    gate.open();
    ASSERT_TRUE(waitFor([&] {
        auto view = module.lastView();
        return view && !view->animations().empty();
    }));
    EXPECT_EQ(module.lastView()->animations().back(), bytesOf(animation));
    EXPECT_TRUE(failures.empty());
}

} // namespace kestrevane::testing
