#pragma once
// What the engine suite's tests share: real time, the real engine with a short watchdog,
// waits that pump the main queue (and with it the engine) until an event or a time limit,
// and recorders of what pages post and what web views tell their delegates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::testing {

/// Seconds an engine test waits for one event before it fails.
constexpr double kEngineWait = 30;
/// The watchdog of the engine's pages in this suite.
constexpr double kEngineUnresponsiveSeconds = 5;

/// Pumps the main queue until `predicate` holds, at most `seconds`.
bool waitForEngine(const std::function<bool()>& predicate, double seconds = kEngineWait);

/// Every message the pages post under the names it is registered for.
class PostedMessages : public platform::ScriptMessageHandler {
public:
    void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
        messages.push_back(message);
    }
    /// The bodies posted under `name`, in order.
    std::vector<nlohmann::json> bodies(const std::string& name) const;
    /// Waits for the `count`-th message under `name` and returns its body (none on time-out).
    std::optional<nlohmann::json> waitFor(const std::string& name, std::size_t count = 1, double seconds = kEngineWait);

    std::vector<platform::ScriptMessage> messages;
};

/// What a web view tells its navigation delegate. Loads of `allowed` URLs are allowed, any
/// other navigation gets `linkPolicy`.
class NavigationRecorder : public platform::NavigationDelegate {
public:
    void webViewDecidePolicyFor(platform::WebView&, const platform::NavigationAction& action,
                                DecisionHandler decide) override {
        actions.push_back(action);
        const auto url = action.request.url.absoluteString();
        const bool known = std::find(allowed.begin(), allowed.end(), url) != allowed.end();
        decide(known ? platform::NavigationActionPolicy::allow : linkPolicy);
    }
    void webViewDidFinish(platform::WebView&, const platform::Navigation&) override { ++finished; }
    void webViewDidFail(platform::WebView&, const platform::Navigation&, const platform::WebError& error) override {
        failures.push_back(error);
    }
    void webViewDidFailProvisionalNavigation(platform::WebView&, const platform::Navigation&,
                                             const platform::WebError& error) override {
        failures.push_back(error);
    }
    void webViewWebContentProcessDidTerminate(platform::WebView&) override { ++terminated; }

    std::vector<std::string> allowed;
    platform::NavigationActionPolicy linkPolicy = platform::NavigationActionPolicy::cancel;
    std::vector<platform::NavigationAction> actions;
    std::vector<platform::WebError> failures;
    int finished = 0;
    int terminated = 0;
};

/// The result of a script, waited for.
struct ScriptAnswer {
    bool answered = false;
    int calls = 0;
    nlohmann::json value;
    std::optional<platform::WebError> error;
};
std::shared_ptr<ScriptAnswer> evaluate(platform::WebView& view, const std::string& script, bool wait = true);

/// A snapshot of the view, waited for: PNG bytes or none.
std::optional<Data> snapshot(platform::WebView& view);

/// A decoded PNG: RGBA rows.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    /// The colour at (x, y) as 0xRRGGBB.
    std::uint32_t at(int x, int y) const;
};
std::optional<Pixels> decodePNG(const Data& png);

/// What the page's video element with id "film" says of itself: {time, width, error (its
/// media error's code, 0 for none), ended, paused, seeking, src (its current source)}; null
/// when the page has none.
nlohmann::json filmState(platform::WebView& page);
/// Waits until the page's film has played past `seconds` with a picture; a failure (with what
/// the film said last) when it fails or time runs out.
::testing::AssertionResult filmPlaysPast(platform::WebView& page, double seconds);
/// The address the page's film (the element with id "film") loads, as the engine itself has
/// it: read outside the page's scripts, in a world of the test's own. Empty when there is none.
std::string filmSource(platform::WebView& page);
/// A video element with id "film" that plays `src` at once, muted, filling its box.
std::string filmElement(const std::string& src);

/// Real time and the real engine for every test of the suite (the environment restores the
/// virtual clock and the recording engine after each).
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

/// Whether the engine draws `view`'s page with hardware acceleration.
bool hardwareAccelerated(platform::WebView& view);

/// The engine's content processes that belong to this process (one per process group, and one
/// per page of none).
std::vector<int> contentProcesses();

/// How many of the engine's content processes of this process are not among `earlier` (pages
/// of earlier tests may still be ending theirs).
std::size_t contentProcessesSince(const std::vector<int>& earlier);

/// Ends the content processes of the engine that belong to this process (as a crash would).
/// Returns how many it ended.
int killContentProcesses();

} // namespace kestrevane::testing
