// Opening a session (its refusals) and applying the session answer.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using Connection = platform::ReachabilityMonitor::Connection;

// The `type` value separates this asset from the image below: both reach the asset store, but only
// this one is handed to font registration.
const char* kFontAsset =
    R"({"url":"https://cdn/f.woff","type":"font-face","format":"woff","size":10,"mimeType":"font/woff",)"
    R"("sha1":"ab","key":"{{%font}}","filename":"f.woff"})";
const char* kImageAsset =
    R"({"url":"https://cdn/i.png","type":"image","format":"png","size":5,"mimeType":"image/png",)"
    R"("sha1":"cd","key":"{{%img}}","filename":"i.png"})";

// Runs SessionService against stubs that all write short lines into the shared `events` list, so
// one comparison can check the order of effects across several services. Tests enter either at
// getSession and openSession, to see whether an opening is refused or queued, or at
// handleOpenAnswer through the handle helpers, which feed in a result without sending a request.
class SessionServiceTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // Adds a "post:" line to `events` for these two notifications, placing them in sequence
        // with the stub calls.
        log = std::make_unique<NotificationLog>(std::vector<std::string>{"SessionFailure", "NetworkFailure"}, &events);
        // Builds a callback that writes, for example, "profiling=on". The inner lambda copies
        // `name`, because it is called long after this outer call has returned.
        auto flag = [this](std::string name) {
            return [this, name](bool value) { events.add(name + "=" + (value ? "on" : "off")); };
        };
        profiling->onSetNeedProfiling = flag("profiling");
        readingStatistics->onSetAllowed = flag("readingStatistics");
        // The kind becomes the prefix, so "event" switched off is logged as "eventStatistics=off".
        statistics->onSetAllowed = [this](const std::string& kind, bool value) {
            events.add(kind + "Statistics=" + (value ? "on" : "off"));
        };
        // Also reads the client's session at this very moment. A line such as "assets=2
        // session=S1" therefore proves that the session was stored before the assets were
        // replaced; "none" would show the opposite order.
        assets->onReplace = [this](std::vector<StoryAsset> list) {
            events.add("assets=" + std::to_string(list.size()) + " session=" +
                       (network().session() ? network().session()->id : "none"));
        };
        statistics->onStart = [this](const std::string& kind, std::optional<std::string> userID, std::string sessionID) {
            // A missing user id is written as "-", which keeps it apart from an empty one.
            events.add(kind + "Sender:" + userID.value_or("-") + ":" + sessionID);
        };
        profiling->onStartTask = [this](int kind, std::optional<std::string>, double date) {
            events.add("startTiming:" + std::to_string(kind));
            // The cast drops the fraction of the date, leaving a whole number in the key.
            return std::optional<std::string>("api_session_open_" + std::to_string(static_cast<long long>(date)));
        };
        profiling->onCompleteTask = [this](const std::string& key, double, int kind, std::optional<std::string>) {
            events.add("completeTiming:" + key + ":" + std::to_string(kind));
        };
        games->onPreload = [this] { events.add("preloadGames"); };
    }
    // Undoes SetUp in reverse: the log holds a pointer to `events`, so it goes before the base
    // fixture is torn down.
    void TearDown() override {
        log.reset();
        NetworkTest::TearDown();
    }

    // Members are initialised in declaration order, so the stubs must stay above the ScopedService
    // members that take them.
    std::shared_ptr<ProfilingStub> profiling = std::make_shared<ProfilingStub>();
    std::shared_ptr<ReadingStatisticsStub> readingStatistics = std::make_shared<ReadingStatisticsStub>();
    std::shared_ptr<StatisticsSinkStub> statistics = std::make_shared<StatisticsSinkStub>();
    std::shared_ptr<StoryAssetsStub> assets = std::make_shared<StoryAssetsStub>();
    std::shared_ptr<GamesStub> games = std::make_shared<GamesStub>();
    std::shared_ptr<FontAssetLoaderStub> fonts = std::make_shared<FontAssetLoaderStub>();
    ScopedService<Profiling> registeredProfiling{profiling};
    ScopedService<ReadingStatistics> registeredReadingStatistics{readingStatistics};
    ScopedService<StatisticsSink> registeredStatistics{statistics};
    ScopedService<StoryAssets> registeredAssets{assets};
    ScopedService<Games> registeredGames{games};
    ScopedService<FontAssetLoader> registeredFonts{fonts};

    // The text is wrapped as a successful result without being parsed, so a test can also pass a
    // body that is not JSON.
    static NetworkResult answer(const std::string& text) { return NetworkResult::success(dataFromString(text)); }
    // The fixed "timing-key" stands where an opening's own timing key would go, and returns in the
    // "completeTiming" lines.
    void handle(NetworkResult result, SessionIdentity openedFor, ContinuationProbe& probe) {
        SessionService::handleOpenAnswer(std::move(result), std::move(openedFor), "timing-key",
                                         probe.continuation(&events));
    }
    /// An opening made for `settings` in the client's current identity generation.
    void handle(NetworkResult result, std::optional<Settings> settings, ContinuationProbe& probe) {
        // The generation is read at the time of the call, so tests change settings first;
        // otherwise the answer would be made for an older identity.
        handle(std::move(result), SessionIdentity{std::move(settings), network().identityGeneration()}, probe);
    }

    std::unique_ptr<NotificationLog> log;
};

// Covers the checks made before an opening is queued. Each refusal must reach the caller exactly
// once, and the host event comes after the caller has been told.
TEST_F(SessionServiceTest, RefusalsReportAndTellTheOpenerAtOnce) {
    // Before start-up there is no monitor: offline.
    bool closureCalled = false;
    // The closure takes no result, so it runs even though no session could be opened.
    SessionService::getSession([&] {
        closureCalled = true;
        events.add("closure");
    });
    // Checked before the main queue runs, which proves that the closure was called synchronously.
    EXPECT_TRUE(closureCalled);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(events.entries(), (std::vector<std::string>{"post:NetworkFailure:No internet connection", "closure",
                                                          "event:networkFailure:No internet connection"}));

    // Online, device ids off, an empty user id: the user id is required (a network-failure
    // event with a "SessionFailure" notification).
    ReachabilityService::shared().startMonitoring();
    // A key whose host refuses at once: openings that pass go nowhere.
    const std::string deadKey = ServiceKeyMaker::make("127.0.0.1:9");
    network().setServiceKey(deadKey);
    network().setSettings(user(""));
    // The refusal needs both conditions, an empty user id and device ids switched off. The passes
    // below change one of them at a time.
    entry().isDeviceIDEnabled = false;
    events.clear();
    ContinuationProbe refused;
    SessionService::openSession(refused.continuation(&events));
    // Lets the pending host event arrive before the whole list is compared.
    platform::MainQueue::shared().runUntilIdle();
    const std::string text = SessionService::userIDRequiredMessage;
    EXPECT_EQ(events.entries(), (std::vector<std::string>{"post:SessionFailure:" + text, "continuation:false:task",
                                                          "event:networkFailure:" + text}));

    // A user id of one space passes; so does an empty one with device ids on.
    for (auto [deviceIDs, userID] : {std::pair{false, std::string(" ")}, std::pair{true, std::string("")}}) {
        entry().isDeviceIDEnabled = deviceIDs;
        network().setSettings(user(userID));
        events.clear();
        ContinuationProbe passing;
        SessionService::openSession(passing.continuation(&events));
        // No failure was posted, timing has started once and one task is waiting: the opening got
        // past the checks.
        EXPECT_EQ(events.matching("post:").size(), 0u);
        EXPECT_EQ(events.count("startTiming:0"), 1u);
        EXPECT_EQ(network().queuedTaskCount(), 1u);
        // Discards the queued opening so that the next pass counts from zero. The key is set again
        // afterwards, so both passes start from the same configuration.
        NetworkServiceTestAccess::reset(network());
        network().setServiceKey(deadKey);
    }

    // Offline again: the monitor reports no connection.
    platform::SettableReachabilityMonitor::latest()->setConnection(Connection::unavailable);
    events.clear();
    ContinuationProbe offline;
    SessionService::openSession(offline.continuation(&events));
    // Comparing the whole list of calls also catches a continuation that is told twice.
    EXPECT_EQ(offline.calls, (std::vector<std::pair<bool, std::optional<std::string>>>{{false, "task"}}));
    EXPECT_EQ(events.count("startTiming"), 0u);
}

// Fixes the order in which an answer takes effect: switches first, then the session and assets,
// then the statistic senders, then the opener, and the end of timing last. Senders are given the
// new session id, so they cannot start before it is known.
TEST_F(SessionServiceTest, AnswerIsAppliedInOrder) {
    network().setSettings(user("u1"));
    // The placeholders cover three rules: a repeated name keeps its last value, so "a" becomes
    // "2"; "b" has no default value and is left out; the unknown field on "c" is ignored.
    std::string text = std::string(R"({"session": {"id": "S1", "expire_in": 60},
        "placeholders": [{"name": "a", "default_value": "1"}, {"name": "a", "default_value": "2"},
                         {"name": "b"}, {"name": "c", "default_value": "3", "extra": "x"}],
        "image_placeholders": [{"name": "img", "default_value": "https://i/x.png"}],
        "is_allow_profiling": true, "is_allow_statistic_v1": true, "is_allow_statistic_v2": false,
        "is_allow_ugc": true, "preview_aspect_ratio": 0.5, "preloadGame": true,
        "cache": [)") + kFontAsset + "," + kImageAsset + "]}";
    network().setServiceKey("key");
    // Must come before handle, which takes the current identity generation for the answer.
    entry().setSettings(user("u1"));
    ContinuationProbe probe;
    handle(answer(text), user("u1"), probe);
    // The full list is compared, so an extra or repeated effect fails as well. The game preload is
    // not in it, as it has not happened by the time handle returns.
    EXPECT_EQ(events.entries(), (std::vector<std::string>{
                                    "profiling=on", "readingStatistics=on", "eventStatistics=off", "iamStatistics=on",
                                    "bannerStatistics=on", "assets=2 session=S1", "eventSender:u1:S1",
                                    "iamSender:u1:S1", "bannerSender:u1:S1", "continuation:true",
                                    "completeTiming:timing-key:0"}));
    EXPECT_EQ(network().session()->id, "S1");
    // The expiry is the test's start time plus the `expire_in` of 60.
    EXPECT_EQ(network().session()->expire, static_cast<std::int64_t>(kTestStartDate) + 60);
    EXPECT_TRUE(entry().allowUGC.load());
    EXPECT_FLOAT_EQ(entry().projectRatio.load(), 0.5f);
    EXPECT_EQ(entry().defaultPlaceholders(), (Settings::Table{{"a", "2"}, {"c", "3"}}));
    EXPECT_EQ(entry().defaultImagesPlaceholders(), (Settings::Table{{"img", "https://i/x.png"}}));
    // The game preload goes through the entry object's own checks and delay.
    advance(0.5);
    EXPECT_EQ(events.count("preloadGames"), 1u);

    // A later answer with no placeholders empties the server's table.
    events.clear();
    ContinuationProbe second;
    // Replacing differs from merging here: with the field absent, "a" and "c" from the first
    // answer must disappear.
    handle(answer(R"({"session": {"id": "S2"}})"), user("u1"), second);
    EXPECT_TRUE(entry().defaultPlaceholders().empty());
    EXPECT_EQ(second.calls.size(), 1u);
}

// The answer asks for the second statistic flag and leaves the first at its default of on, yet all
// four switches must be off for an anonymous user. Profiling is not affected and follows the
// answer.
TEST_F(SessionServiceTest, AnonymousAnswersSwitchEveryStatisticOff) {
    network().setServiceKey("key");
    entry().setSettings(anonymousUser());
    ContinuationProbe probe;
    handle(answer(R"({"session": {"id": "A"}, "is_allow_statistic_v2": true})"), anonymousUser(), probe);
    EXPECT_EQ(events.matching("profiling"), (std::vector<std::string>{"profiling=on"}));
    for (const char* name : {"readingStatistics=off", "eventStatistics=off", "iamStatistics=off", "bannerStatistics=off"}) {
        // Exactly one line each, so a switch turned off twice fails too.
        EXPECT_EQ(events.count(name), 1u) << name;
    }
    // The senders are still started, with a fixed id in place of a user's own.
    EXPECT_EQ(events.count("eventSender:KSV_ANONYMOUS:A"), 1u);
}

// With native fonts enabled, the continuation has to wait for the loader's completion callback.
TEST_F(SessionServiceTest, FontsAreRegisteredBeforeTheOpenerGoesOn) {
    network().setServiceKey("key");
    entry().setSettings(user("u"));
    entry().isNativeFontsEnable = true;
    // Keeps the loader's callback so that the test decides when loading ends. It is declared
    // before the lambda, which captures it by reference.
    std::function<void()> finishFonts;
    fonts->onRegisterFonts = [&](std::vector<StoryAsset> list, std::function<void()> done) {
        // The image comes first in the answer, so a count of 1 and the name "f.woff" show that
        // images are filtered out. `at` throws on an empty list instead of reading past it.
        events.add("fonts=" + std::to_string(list.size()) + ":" + list.at(0).filename);
        finishFonts = std::move(done);
    };
    ContinuationProbe probe;
    handle(answer(std::string(R"({"session": {"id": "F"}, "cache": [)") + kImageAsset + "," + kFontAsset + "]}"),
           user("u"), probe);
    // Loading has been requested but not finished, so the opener must not have heard anything yet.
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_EQ(events.count("fonts=1:f.woff"), 1u);
    finishFonts();
    EXPECT_EQ(probe.calls.size(), 1u);
    EXPECT_TRUE(probe.calls[0].first);
}

// Each row pairs a result with the identity that requested it. An answer for an older generation
// is dropped without effects, though its opener still gets true; a change of tags alone keeps the
// generation, and the answer is applied.
TEST_F(SessionServiceTest, FailuresAndStaleAnswers) {
    network().setServiceKey("a-test-service-key");
    entry().setSettings(user("u"));
    // Read after the settings are in place, so `generation` is the current one and `generation -
    // 1` marks an opener from before a change.
    const auto generation = network().identityGeneration();
    struct Case {
        const char* name;
        NetworkResult result;
        SessionIdentity opener;
        // Left empty when the row is not compared as a list; the undecodable answer has its own
        // checks at the end of the loop.
        std::vector<std::string> expected;
        // Counts error log entries separately from events: missing settings fail the opener but
        // must log nothing.
        std::size_t errorRecords;
    };
    const std::vector<Case> cases = {
        {"settings changed meanwhile", answer(R"({"session": {"id": "X"}})"), {user("other"), generation - 1},
         {"continuation:true"}, 0},
        {"only tags changed meanwhile", answer(R"({"session": {"id": "Y"}})"),
         {Settings("u", std::nullopt, false, {"tag"}), generation},
         {"profiling=on", "readingStatistics=on", "eventStatistics=off", "iamStatistics=on", "bannerStatistics=on",
          "assets=0 session=Y", "eventSender:u:Y", "iamSender:u:Y", "bannerSender:u:Y", "continuation:true",
          "completeTiming:timing-key:0"},
         0},
        {"no service key", NetworkResult::failure(NetworkError::serviceKey()), {user("u"), generation},
         {"post:SessionFailure:Open session failure", "continuation:false:serviceKey", "completeTiming:timing-key:0",
          "event:sessionFailure:Open session failure"},
         1},
        {"missing settings are silent", NetworkResult::failure(NetworkError::settings()), {user("u"), generation},
         {"continuation:false:settings", "completeTiming:timing-key:0"}, 0},
        {"undecodable answer", answer("<html>"), {user("u"), generation}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is shared by all rows. Without this, the session stored by an earlier row
        // would still be there when the undecodable answer is checked for leaving none.
        network().setSession(std::nullopt);
        events.clear();
        // Marks where this row's log records begin, since the logger keeps those of earlier rows.
        auto records = logger->records().size();
        ContinuationProbe probe;
        handle(c.result, c.opener, probe);
        platform::MainQueue::shared().runUntilIdle();
        // The opener is told once in every row, whatever the outcome. It also protects the
        // `calls[0]` access below.
        ASSERT_EQ(probe.calls.size(), 1u);
        if (!c.expected.empty()) {
            EXPECT_EQ(events.entries(), c.expected);
        }
        std::size_t errors = 0;
        auto all = logger->records();
        for (std::size_t i = records; i < all.size(); ++i) {
            if (!all[i].error) continue;
            ++errors;
            EXPECT_EQ(*all[i].error, "Open session failure");
            // The function name and line number are compared as literals, so they are part of the
            // expected record and have to be updated together with it.
            EXPECT_EQ(all[i].data.function, "openSession(complete:)");
            EXPECT_EQ(all[i].data.line, 107);
            EXPECT_EQ(all[i].data.level, KSVLogLevel::network);
            // An error record fills only its error text; the other kinds of content stay empty.
            EXPECT_FALSE(all[i].message || all[i].warning || all[i].cURL);
        }
        EXPECT_EQ(errors, c.errorRecords);
        // The conversion to std::string compares the characters; two `const char*` values would be
        // compared by address.
        if (std::string(c.name) == "undecodable answer") {
            EXPECT_FALSE(probe.calls[0].first);
            EXPECT_EQ(events.count("post:SessionFailure:Open session failure"), 1u);
            EXPECT_EQ(events.count("profiling"), 0u) << "nothing of a bad answer is applied";
            EXPECT_FALSE(network().hasSession());
        }
    }
}

} // namespace
} // namespace kestrevane::testing
