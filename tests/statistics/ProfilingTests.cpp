// Request timings: the keys they are kept under, what a completion reports to the local
// backend, when it reports nothing, and the closed session a session close speaks for.
#include <algorithm>

#include <gtest/gtest.h>

#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "testing/gtest/TestEnvironment.h"
#include "tests/statistics/StatisticsTestSupport.h"

namespace kestrevane::testing {
namespace {

// The manager is one shared instance, so the tests that expect exact keys or counts need it to
// hold no open timing when they begin.
ProfilingManager& profiling() { return ProfilingManager::shared(); }
// This is the clock's date, which jumpVirtualDate can move backwards; it is not the uptime that
// durations are measured on.
double now() { return platform::Clock::shared().now(); }

// The cast cuts the start date to whole seconds, because timing keys end in a whole number of
// seconds.
const std::string kSecond = std::to_string(static_cast<long long>(kTestStartDate));

class ProfilingTest : public StatisticsTest {
protected:
    /// The timing reports that reached the backend: (n, v) in order.
    std::vector<std::pair<std::string, std::string>> reports() const {
        std::vector<std::pair<std::string, std::string>> sent;
        // The requests recorded so far are read afresh on each call, so a test can poll this
        // through waitFor until a report arrives.
        for (const auto& request : api.requests("POST", "/profiling/timing")) {
            // A missing parameter becomes "?", so it fails the comparison visibly instead of
            // dropping the report from the list.
            sent.emplace_back(request.queryValue("n").value_or("?"), request.queryValue("v").value_or("?"));
        }
        return sent;
    }
};

TEST_F(ProfilingTest, EachKindStartsUnderItsNameOrTheCallersOrNotAtAll) {
    struct Case {
        int kind;
        std::optional<std::string> name;
        // An empty optional means that startTask must refuse to start a timing.
        std::optional<std::string> key;
    };
    // Only the named kind uses the caller's name, and it needs a non-empty one; apiLike is given
    // "ignored" and still starts under its own name. Kinds 25 and -1 lie just outside the known
    // range and are refused even with a usable name.
    const std::vector<Case> cases = {
        {TimingKind::apiSessionOpen, std::nullopt, "api_session_open_" + kSecond},
        {TimingKind::apiLike, "ignored", "api_like_" + kSecond},
        {TimingKind::slideShow, std::nullopt, "slide_show_" + kSecond},
        {TimingKind::editorGetUploadServer, std::nullopt, "editor_get_upload_server_" + kSecond},
        {TimingKind::named, "page_load", "page_load_" + kSecond},
        {TimingKind::named, std::nullopt, std::nullopt},
        {TimingKind::named, "", std::nullopt},
        {25, "page_load", std::nullopt},
        {-1, "page_load", std::nullopt},
    };
    for (const auto& c : cases) {
        // The start lies half a second after the clock's date, yet the key still ends in kSecond:
        // the fraction does not show in it.
        EXPECT_EQ(profiling().startTask(c.kind, c.name, now() + 0.5), c.key) << c.kind << " " << c.name.value_or("-");
    }
    // Five of the nine cases got a key; the four refused ones must leave no entry behind.
    EXPECT_EQ(profiling().tempProfilingData().size(), 5u) << "only started timings are kept";
    EXPECT_EQ(ProfilingManager::profilingKeyName(TimingKind::apiFavoriteRemoveAll), "api_favorite_remove_all");
}

// The names are what the backend's reports are grouped by: one wrong letter loses a series.
TEST_F(ProfilingTest, EveryKindHasItsReportName) {
    // The position in this list is the kind's number, so the order matters as much as the
    // spelling. The last entry, kind 24, has no report name of its own.
    const std::vector<std::string> names = {
        "api_session_open", "api_session_update", "api_session_close", "api_story_list", "api_story",
        "api_favorite_item", "api_favorite_list", "api_favorite", "api_favorite_remove_all", "api_onboarding",
        "api_like", "api_share", "widget_init", "slide_show", "game_logger", "game_download", "game_unzip",
        "game_init", "game_resources_download", "goods_resources", "editor_download", "editor_unzip", "editor_init",
        "editor_get_upload_server", "",
    };
    for (int kind = 0; kind < static_cast<int>(names.size()); ++kind) {
        EXPECT_EQ(ProfilingManager::profilingKeyName(kind), names[static_cast<std::size_t>(kind)]) << kind;
    }
    for (int outside : {-1, 25, 255}) EXPECT_EQ(ProfilingManager::profilingKeyName(outside), "") << outside;
}

TEST_F(ProfilingTest, TimingsStartedInOneSecondGetTheirOwnKeys) {
    std::vector<std::string> keys;
    // The starts are 0, 0.1, 0.2 and 0.3 s apart from the first, all within one second, so only a
    // suffix can keep the keys distinct.
    for (int i = 0; i < 4; ++i) keys.push_back(*profiling().startTask(TimingKind::apiStory, std::nullopt, now() + 0.1 * i));
    const std::string plain = "api_story_" + kSecond;
    EXPECT_EQ(keys, (std::vector<std::string>{plain, plain + "_2", plain + "_3", plain + "_4"}));
    profiling().cancelTask(plain);
    profiling().cancelTask(plain + "_3");
    EXPECT_EQ(profiling().startTask(TimingKind::apiStory, std::nullopt, now()), plain) << "the plain key is free again";
    // With _2 and _4 still open, the next suffix is _5: the cancelled _3 is not handed out again.
    EXPECT_EQ(profiling().startTask(TimingKind::apiStory, std::nullopt, now()), plain + "_5");
    for (const auto& key : {plain, plain + "_2", plain + "_4", plain + "_5"}) profiling().cancelTask(key);
    EXPECT_TRUE(profiling().tempProfilingData().empty());
    // Once no timing is open the numbering starts over, so the second start gets _2 and not _6.
    EXPECT_EQ(profiling().startTask(TimingKind::apiStory, std::nullopt, now()), plain);
    EXPECT_EQ(profiling().startTask(TimingKind::apiStory, std::nullopt, now()), plain + "_2");
}

TEST_F(ProfilingTest, ACompletionReportsTheMillisecondsOnTheClocksUptime) {
    start();
    openSession();
    // The opening's report must arrive before the requests are cleared, or it could turn up later
    // and be counted with the two below.
    ASSERT_TRUE(waitFor([this] { return !reports().empty(); })) << "the session opening's own timing";
    api.clearRequests();

    const auto like = profiling().startTask(TimingKind::apiLike, std::nullopt, now());
    const auto page = profiling().startTask(TimingKind::named, "api_custom", now());
    advance(0.25);
    profiling().completeTask(*like, now(), TimingKind::apiLike, std::nullopt);
    // The device's date moves an hour back: the page request still took 400 ms.
    platform::Clock::shared().jumpVirtualDate(-3600);
    advance(0.15);
    // The page timing spans both advances, 0.25 + 0.15 s, which gives 400 ms. Subtracting the
    // dates would give about -3599.6 s after the jump.
    profiling().completeTask(*page, now(), TimingKind::named, "api_custom");
    // A completion that is not open, or a second one, reports nothing.
    profiling().completeTask(*like, now(), TimingKind::apiLike, std::nullopt);
    profiling().completeTask("never_started", now(), TimingKind::apiLike, std::nullopt);

    // Each report is its own request: they may reach the backend in either order.
    ASSERT_TRUE(waitFor([this] { return reports().size() >= 2; }));
    // Waiting a little longer after the second report gives a wrong third one the chance to show
    // up.
    EXPECT_FALSE(waitFor([this] { return reports().size() > 2; }, 0.2));
    auto sent = reports();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"api_custom", "400"}, {"api_like", "250"}}));
    for (const auto& request : api.requests("POST", "/profiling/timing")) EXPECT_EQ(request.queryValue("s"), "sess-1");
    EXPECT_TRUE(profiling().tempProfilingData().empty());
}

TEST_F(ProfilingTest, WithoutTheSessionsPermissionACompletionOnlyForgetsItsKey) {
    start();
    // The third flag is the one that permits timings; the other two stay on to show that they do
    // not.
    openSession("sess-1", {true, true, false});
    EXPECT_FALSE(profiling().needProfiling());
    const auto key = profiling().startTask(TimingKind::apiLike, std::nullopt, now());
    ASSERT_TRUE(key);
    EXPECT_EQ(profiling().tempProfilingData().count(*key), 1u) << "started whether or not reports are allowed";
    advance(0.1);
    // The count is taken before the completion, so that a request it sent at once would not be
    // missed.
    const auto before = api.requestCount();
    profiling().completeTask(*key, now(), TimingKind::apiLike, std::nullopt);
    EXPECT_TRUE(profiling().tempProfilingData().empty());
    EXPECT_FALSE(api.waitForRequests(before + 1, 0.2));
    EXPECT_TRUE(reports().empty());
}

// The reading statistics close the session when the user changes; the timing of that close is
// reported for the closed session and its user, not for the new ones.
TEST_F(ProfilingTest, TheSessionCloseTimingSpeaksForTheClosedSession) {
    start(user("user-1"));
    openSession("sess-1");
    StatisticService::shared().addImpression("1", nullptr, "list");
    // Holding the answers keeps the close request open while the clock moves, which gives its
    // timing a known length.
    api.holdAnswers();
    const auto before = api.requestCount();
    network().setSettings(user("user-2"));
    // The close must have reached the backend before the clock advances, so that the whole 0.3 s
    // falls inside its timing.
    ASSERT_TRUE(api.waitForRequests(before + 1));
    advance(0.3);
    api.releaseAnswers();

    // Other timings may be reported as well, so the close is looked for by name. This wait also
    // guarantees that the loop below has a report to check.
    ASSERT_TRUE(waitFor([this] {
        for (const auto& [name, value] : reports()) {
            if (name == "api_session_close") return true;
        }
        return false;
    }));
    for (const auto& request : api.requests("POST", "/profiling/timing")) {
        if (request.queryValue("n") != "api_session_close") continue;
        EXPECT_EQ(request.queryValue("s"), "sess-1");
        EXPECT_EQ(request.queryValue("u"), "user-1");
        EXPECT_EQ(request.queryValue("v"), "300");
    }
}

} // namespace
} // namespace kestrevane::testing
