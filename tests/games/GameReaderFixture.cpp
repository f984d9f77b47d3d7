/*
 * Runs the game reader against the local backend. serveGame zips one index page, keeps the
 * archive's bytes and answers the launch request with sizes and digests taken from those same
 * bytes. SetUp puts a host controller in a key window and sends notifications and host events into
 * one log. presentAndLoad then presents a reader, waits for its file load and finishes the
 * navigation, after which post plays the page's part. The script readers work on the web view's
 * JavaScript log: scripts starts at the mark clearScripts left, while pageConfig searches the
 * whole log.
 */
#include "tests/games/GameReaderFixture.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "testing/games/GameManagerTestAccess.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ZipFixtures.h"
#include "testing/platform/ui/UITestSupport.h"
#include "testing/platform/web/WebViewDriver.h"

namespace kestrevane::testing {

namespace {

// Both the zip entry and the SHA-1 in the launch answer are made from this text, so they agree
// unless a test overrides the digest.
const char* kGameIndex = "<html><body>game</body></html>";

// The last return takes whatever alternative is not named above it, so a new kind of event would
// be logged as "gameFailure" until it gets its own branch.
std::string gameEventName(const KSVEvent::Game& event) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, KSVEvent::Game::StartGame>) return "startGame";
            if constexpr (std::is_same_v<T, KSVEvent::Game::CloseGame>) return "closeGame";
            if constexpr (std::is_same_v<T, KSVEvent::Game::FinishGame>) return "finishGame";
            if constexpr (std::is_same_v<T, KSVEvent::Game::EventGame>) return "eventGame";
            return "gameFailure";
        },
        event.value);
}

} // namespace

void GameReaderTest::SetUp() {
    GameBackendTest::SetUp();
    GameManagerTestAccess::reset(GameManager::shared());
    window = platform::Window::create(platform::Screen::main().bounds());
    host = std::make_shared<platform::ViewController>();
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {"StartGame", "CloseGame", "FinishGame", "GameToClear"}) {
        // The observer captures this fixture, so its token is kept for TearDown to remove.
        // Capturing the name pointer is fine because it points to a string literal.
        tokens_.push_back(center.addObserver(name, [this, name](const platform::Notification&) {
            log.add(std::string("note:") + name);
        }));
    }
    auto& entry = Kestrevane::shared();
    entry.gameEvent = [this](const KSVEvent::Game& event) {
        // The log gets only the kind of event; the failure's text is kept apart so that tests can
        // compare it.
        if (auto failure = std::get_if<KSVEvent::Game::GameFailure>(&event.value)) failures.push_back(failure->message);
        log.add("event:" + gameEventName(event));
    };
    entry.gameComplete = [this](const std::string& data, std::optional<platform::UserInfo>, std::optional<std::string>) {
        log.add("host:gameComplete(" + data + ")");
    };
    serveGame("g1");
}

void GameReaderTest::TearDown() {
    // The notification center outlives the fixture, and an observer left behind would write to a
    // log that is gone.
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    window = nullptr;
    host = nullptr;
    GameBackendTest::TearDown();
}

// Has to spell the same path as serveGame does: id "g1" gives "/files/mazeg1_v1.zip" in both.
std::string GameReaderTest::archivePathOf(const std::string& id) const { return "/files/maze" + id + "_v1.zip"; }

// Gives an empty string for an id that was never served.
std::string GameReaderTest::archiveOf(const std::string& id) const {
    auto found = archives_.find(id);
    return found == archives_.end() ? std::string() : found->second;
}

void GameReaderTest::serveGame(const std::string& id, const nlohmann::json& changes) {
    const std::string archiveName = "maze" + id + "_v1.zip";
    // The process id keeps test processes that run at the same time from writing to each other's
    // archive.
    const std::string archivePath =
        (std::filesystem::temp_directory_path() / ("kestrevane-game-fixture-" + std::to_string(::getpid()) + "-" + archiveName))
            .string();
    std::remove(archivePath.c_str()); // a fresh archive, not entries added to an earlier one
    EXPECT_TRUE(writeZipArchive(archivePath, {ZipFixtureEntry{"index.html", kGameIndex}}));
    const std::string archive = readFileAt(archivePath);
    std::remove(archivePath.c_str());
    // Kept so that a test can route the same bytes again, for example behind a delayed answer, and
    // still match the digests.
    archives_[id] = archive;
    nlohmann::json answer = {
        {"splashScreen", nlohmann::json::object()},
        {"splashLottieScreen", {{"size", 0}, {"sha1", ""}, {"durationMinimalMs", 0}}},
        {"screenOptions", {{"fullScreen", false}, {"orientation", "portrait"}}},
        {"resources", nlohmann::json::array()},
        {"archiveItems", {{{"item", "index.html"}, {"sha1", sha1(bytesOf(kGameIndex))}}}},
        {"url", "https://cdn.test/page"},
        {"downloadUrl", address("/files/" + archiveName)},
        {"initCode", "window.start(\"{{%sdkConfig}}\");"},
        {"archiveSize", archive.size()},
        {"archiveSha1", sha1(bytesOf(archive))},
        {"canTryReloadCount", 2},
        {"loggerLevel", 0},
    };
    // A merge patch removes a key whose change is null, merges objects key by key and replaces
    // arrays whole. So {"archiveSize": null} drops the size from the answer, and an empty
    // "archiveItems" leaves no item listed.
    answer.merge_patch(changes);
    backend.route("POST", RouteMatch::exact("/v2/game/" + id + "/launch"), BackendAnswer::json(answer));
    backend.route("GET", RouteMatch::exact("/files/" + archiveName), BackendAnswer::bytes(archive));
}

std::shared_ptr<GameReader> GameReaderTest::openLoadedReader(const std::string& id) {
    auto reader = GameReader::create(std::make_shared<Game>(id), nullptr, [] {});
    return presentAndLoad(reader) ? reader : nullptr;
}

bool GameReaderTest::presentAndLoad(const std::shared_ptr<GameReader>& reader) {
    bool presented = false;
    host->present(reader, false, [&] { presented = true; });
    // Waits for both the end of the presentation and a file URL load, since other kinds of load do
    // not show that the game's files were opened.
    const bool loading = waitFor([&] {
        if (!presented || !reader->webView()) return false;
        for (const auto& load : platform::WebViewDriver::loads(*reader->webView()))
            if (load.kind == platform::WebViewLoad::Kind::fileURL) return true;
        return false;
    });
    if (!loading) {
        // A timeout alone says little, so the failure message gathers events, log records, host
        // failures and backend requests to show how far the reader came.
        std::string seen;
        for (const auto& entry : log.entries()) seen += entry + "; ";
        for (const auto& record : logger->records())
            seen += record.data.function + ": " + record.message.value_or("") + record.warning.value_or("") +
                    record.error.value_or("") + "; ";
        for (const auto& failure : failures) seen += "failure: " + failure + "; ";
        for (const auto& request : backend.requests()) seen += request.method + " " + request.path + "; ";
        ADD_FAILURE() << "the game page was not loaded; seen: " << seen;
        return false;
    }
    EXPECT_TRUE(platform::WebViewDriver::finishNavigation(*reader->webView()));
    platform::MainQueue::shared().runUntilIdle();
    return true;
}

// Without a web view the message is dropped, but the queue is still drained.
void GameReaderTest::post(GameReader& reader, const std::string& name, const nlohmann::json& body) {
    if (reader.webView()) platform::WebViewDriver::postScriptMessage(*reader.webView(), name, body);
    platform::MainQueue::shared().runUntilIdle();
}

std::vector<std::string> GameReaderTest::scripts(GameReader& reader) const {
    if (!reader.webView()) return {};
    const auto& all = platform::WebViewDriver::javaScriptLog(*reader.webView());
    // The mark may come from another reader with a longer log. With a mark of 5 and 3 scripts, the
    // minimum gives 3 and so an empty list instead of an iterator past the end.
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(scriptMark_, all.size())), all.end());
}

void GameReaderTest::clearScripts(GameReader& reader) {
    scriptMark_ = reader.webView() ? platform::WebViewDriver::javaScriptLog(*reader.webView()).size() : 0;
}

std::optional<nlohmann::json> GameReaderTest::pageConfig(GameReader& reader) const {
    if (!reader.webView()) return std::nullopt;
    const std::string prefix = "window.start(";
    const auto& all = platform::WebViewDriver::javaScriptLog(*reader.webView());
    // Goes from the newest script back, so after a reload the latest configuration is found first.
    for (auto script = all.rbegin(); script != all.rend(); ++script) {
        // rfind at position 0 tests for the prefix. The two extra characters are the closing ");",
        // and a shorter script would make the length below wrap around.
        if (script->rfind(prefix, 0) != 0 || script->size() < prefix.size() + 2) continue;
        // The prefix has 13 characters, so window.start({"a":1}); with 22 gives substr(13, 7),
        // which is {"a":1}.
        auto config = kestrevane::platform::JSONReader::parse(script->substr(prefix.size(), script->size() - prefix.size() - 2));
        if (config.is_object()) return config;
    }
    return std::nullopt;
}

std::vector<std::string> GameReaderTest::jsWarnings() const {
    std::vector<std::string> warnings;
    for (const auto& record : logger->records())
        if (record.warning && record.data.level == KSVLogLevel::js) warnings.push_back(*record.warning);
    return warnings;
}

} // namespace kestrevane::testing
