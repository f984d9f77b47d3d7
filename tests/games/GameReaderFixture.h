#pragma once
// A started library against the local backend serving one playable game ("g1": a launch
// answer, an archive whose "index.html" is listed with its SHA-1), a host controller in a key
// window, and the records tests compare: the scripts the page got, notifications and host
// events in one ordered log.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "tests/games/GamesTestSupport.h"

namespace kestrevane::testing {

class GameReaderTest : public GameBackendTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Serves game `id`; `changes` are merged over the launch answer.
    void serveGame(const std::string& id, const nlohmann::json& changes = nlohmann::json::object());
    /// A reader for `id`, presented over the host, its page loaded and finished (start-up
    /// script run). Null (with a test failure) when it does not get there.
    std::shared_ptr<GameReader> openLoadedReader(const std::string& id = "g1");
    /// Presents `reader` over the host and waits until its page was loaded and finished; false
    /// (with a test failure) when it does not get there.
    bool presentAndLoad(const std::shared_ptr<GameReader>& reader);
    /// The page posts `body` under `name`; the main queue is pumped.
    void post(GameReader& reader, const std::string& name, const nlohmann::json& body);
    /// Scripts the page was given since the last `clearScripts`.
    std::vector<std::string> scripts(GameReader& reader) const;
    void clearScripts(GameReader& reader);
    /// Records of level js that warn.
    std::vector<std::string> jsWarnings() const;
    /// The configuration object the page's start-up script ("window.start(…)") got last;
    /// nothing when it got none.
    std::optional<nlohmann::json> pageConfig(GameReader& reader) const;
    /// The archive `serveGame` serves for game `id`, and its address on the backend.
    std::string archiveOf(const std::string& id) const;
    std::string archivePathOf(const std::string& id) const;

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> host;
    /// "note:<name>" for notifications, "event:<kind>" for host events, "host:gameComplete".
    GameEvents log;
    /// The messages of the host's `gameFailure` events.
    std::vector<std::string> failures;

private:
    std::vector<std::uint64_t> tokens_;
    std::size_t scriptMark_ = 0;
    std::map<std::string, std::string> archives_;
};

} // namespace kestrevane::testing
