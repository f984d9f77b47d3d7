// The banner page's script messages: every handled name, the ignored ones, malformed bodies,
// and the scripts the answers are made of, held to the real grammar with hostile values.
#include <gtest/gtest.h>

#include "KestrevaneSDK/banners/BannerScriptBridge.h"
#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/JavaScriptSyntax.h"
#include "testing/ScopedService.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/banners/BannerPageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

// Games service for these tests: it launches nothing and keeps each opened gameID in call order,
// so a test can compare the whole list.
class RecordingBannerGames : public Games {
public:
    void cancelTasks() override {}
    void preload() override {}
    void open(const GameOpening& game, std::optional<platform::UserInfo>, std::function<void(bool)> complete) override {
        opened.push_back(game.gameID);
        if (complete) complete(true);
    }
    void close() override {}
    std::vector<std::string> opened;
};

// Adds a grammar check to the page fixture. A script is checked only if it got into sent, either
// through take() or by a push from the test itself.
class BannerBridgeTest : public BannerPageTest {
protected:
    // Every script a test's views sent, for the grammar check at its end.
    void TearDown() override {
        // EXPECT rather than ASSERT keeps the loop going past a bad script, so each one is
        // reported and the base tear-down still runs.
        for (const auto& script : sent) {
            auto outcome = JavaScriptSyntax::check(script);
            EXPECT_TRUE(outcome.isValid()) << script << "\n" << outcome.diagnostics;
        }
        BannerPageTest::TearDown();
    }
    // Hands on the scripts that newScripts returns and keeps a copy for the check in TearDown;
    // reading them by another way leaves them unchecked.
    std::vector<std::string> take(const KSVBannerContentView& view) {
        auto fresh = newScripts(view);
        sent.insert(sent.end(), fresh.begin(), fresh.end());
        return fresh;
    }
    std::vector<std::string> sent;
};

// Holds what can break out of a script literal: both quotes, a backslash, U+2028, which JavaScript
// counts as a line terminator, and the run ');x();// that would close a single-quoted argument,
// call x() and comment out what follows.
const std::string kHostile = "q'uo\"te \\ line\u2028sep');x();//";

TEST_F(BannerBridgeTest, ClicksGoToTheActionCallbackFirstAndToTheHostOnALaterTurn) {
    startSession();
    auto view = readyView(makeBanner("21"));
    std::vector<std::string> actions;
    // 99 is no count this test could reach, so a 0 afterwards proves that the action callback ran
    // and read an empty list.
    std::size_t eventsAtAction = 99;
    view->onActionWith = [&](const std::string& link) {
        actions.push_back(link);
        eventsAtAction = bannerEvents.size();
    };
    post(*view, "storyClick", R"({"type":"button","link":{"target":"https://example.org/a"}})");
    EXPECT_EQ(actions, std::vector<std::string>{"https://example.org/a"});
    EXPECT_EQ(eventsAtAction, 0u);
    EXPECT_EQ(bannerEvents, std::vector<std::string>{"click:21:https://example.org/a"});
    EXPECT_TRUE(take(*view).empty()) << "the library opens no link itself";
}

TEST_F(BannerBridgeTest, GamesAndStatisticEventsReachTheirServicesAndTheHost) {
    startSession();
    auto games = std::make_shared<RecordingBannerGames>();
    ScopedService<Games> scoped(games);
    auto view = readyView(makeBanner("22"));
    // The id may be a number or a string; both reach the service as text, 42 as "42".
    post(*view, "openGame", R"({"gameInstanceId":42})");
    post(*view, "openGame", R"({"gameInstanceId":"g-7"})");
    EXPECT_EQ(games->opened, (std::vector<std::string>{"42", "g-7"}));

    // A statistic event becomes a widget event for the host only with devPayload, whose entries
    // are written as key=value; so {"answer":1} gives answer=1; at the end.
    post(*view, "storyStatisticEvent", R"({"name":"w-quiz","data":{"ii":"page","n":3}})");
    EXPECT_TRUE(bannerEvents.empty()) << "no widget event without devPayload";
    post(*view, "storyStatisticEvent", R"({"name":"w-quiz","data":{},"devPayload":{"answer":1}})");
    EXPECT_EQ(bannerEvents, std::vector<std::string>{"widget:22:w-quiz:answer=1;"});

    // Values turn into text whatever their JSON type, 3 into "3" and 1.5 into "1.5", and the ii
    // passed as argument wins over the page's own "page".
    auto payload = BannerScriptBridge::statisticPayload({{"ii", "page"}, {"n", 3}, {"s", "t"}, {"x", 1.5}}, "view-ii");
    EXPECT_EQ(payload["ii"], "view-ii");
    EXPECT_EQ(payload["n"], "3");
    EXPECT_EQ(payload["s"], "t");
    EXPECT_EQ(payload["x"], "1.5");
    EXPECT_EQ(payload["si"], "0");
    EXPECT_EQ(payload["st"], "1");
    // ei must differ from one payload to the next, even for the same ii.
    EXPECT_NE(payload["ei"], BannerScriptBridge::statisticPayload({}, "view-ii")["ei"]);
}

TEST_F(BannerBridgeTest, LocalDataIsKeptPerUserAndBannerAndReadBackEscaped) {
    startSession();
    auto view = readyView(makeBanner("23"));
    // Nothing is stored yet, but the page still gets its callback, with an empty string. An id in
    // the request comes back as the first argument; without one the data is the only argument.
    post(*view, "storyGetLocalData", nlohmann::json{{"callback", "app.got"}, {"id", kHostile}}.dump());
    post(*view, "storyGetLocalData", R"({"callback":"got"})");
    EXPECT_EQ(take(*view), (std::vector<std::string>{"app.got('" + javaScriptString(kHostile) + "','');", "got('');"}));

    // The data object is kept as its JSON text, and the page gets that text as a string literal,
    // not as an object.
    post(*view, "storySetLocalData", nlohmann::json{{"data", {{"v", kHostile}}}}.dump());
    const std::string stored = nlohmann::json{{"v", kHostile}}.dump();
    post(*view, "storyGetLocalData", R"({"callback":"got","id":"k"})");
    EXPECT_EQ(take(*view), std::vector<std::string>{"got('k','" + javaScriptString(stored) + "');"});
    EXPECT_EQ(LocalCacheManager::shared().get(BannerScriptBridge::localDataKey("user-1", "23"), LocalCacheType::banner),
              stored);

    // An older version kept "BN_" + user id + banner id: for user "user-1" and banner 4 that is
    // also user "user-" with banner 14 (or user "user" with banner -14), so it is not read. Keys
    // of different pairs never meet.
    auto& store = LocalCacheManager::shared();
    auto older = readyView(makeBanner("4"));
    store.set("[1]", "BN_user-14", LocalCacheType::banner);
    post(*older, "storyGetLocalData", R"({"callback":"got"})");
    EXPECT_EQ(take(*older), std::vector<std::string>{"got('');"});
    // The old entry is neither read nor removed.
    EXPECT_EQ(store.get("BN_user-14", LocalCacheType::banner), "[1]");
    // Joined without a separator, both pairs would give user-123.
    EXPECT_NE(BannerScriptBridge::localDataKey("user-12", "3"), BannerScriptBridge::localDataKey("user-1", "23"));
}

TEST_F(BannerBridgeTest, PageDataGoesToTheBackendOnlyWhenAskedAndAllowed) {
    struct Case {
        const char* id;
        bool anonymous;
        bool statisticsOff;
        bool sendToServer;
        std::size_t puts;
    };
    const std::vector<Case> cases = {
        {"251", false, false, true, 1},  // asked
        {"252", false, false, false, 0}, // not asked
        {"253", false, true, true, 0},   // statistics off
        {"254", true, false, true, 0},   // anonymous
    };
    startSession();
    auto path = [](const Case& c) { return "/v2/inappmessaging/banner/" + std::string(c.id) + "/data"; };
    // Cases that must send nothing get a route too, so a wrong request would be recorded and
    // answered like a right one.
    for (const auto& c : cases) api.route("PUT", path(c), BackendAnswer::json({{"ok", true}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Kestrevane::shared().isAnonymous = c.anonymous;
        Kestrevane::shared().setIsStatisticDisabled(c.statisticsOff);
        auto view = readyView(makeBanner(c.id));
        post(*view, "storySetLocalData", nlohmann::json{{"data", {{"a", 1}}}, {"sendToServer", c.sendToServer}}.dump());
        EXPECT_TRUE(LocalCacheManager::shared().get(BannerScriptBridge::localDataKey("user-1", c.id),
                                                    LocalCacheType::banner))
            << "kept locally in every case";
    }
    // The last case leaves anonymous on; without this the marker below would send nothing and the
    // wait would time out.
    Kestrevane::shared().isAnonymous = false;
    Kestrevane::shared().setIsStatisticDisabled(false);
    // The client sends one request at a time, in order: once a page's data asked for last has
    // arrived, whatever the cases above sent has arrived too.
    const Case last{"259", false, false, true, 1};
    api.route("PUT", path(last), BackendAnswer::json({{"ok", true}}));
    auto marker = readyView(makeBanner(last.id));
    post(*marker, "storySetLocalData", nlohmann::json{{"data", {{"b", 2}}}, {"sendToServer", true}}.dump());
    // The counts of zero mean something only after this wait, hence ASSERT.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return !api.requests("PUT", path(last)).empty(); }, 10));
    for (const auto& c : cases) EXPECT_EQ(api.requests("PUT", path(c)).size(), c.puts) << c.id;
    // The body is JSON whose data field is again JSON text, so it takes two parses to get back to
    // {"a":1}.
    auto sentBody = kestrevane::platform::JSONReader::parse(api.requests("PUT", path(cases[0]))[0].body);
    EXPECT_EQ(kestrevane::platform::JSONReader::parse(sentBody["data"].get<std::string>()), (nlohmann::json{{"a", 1}}));
}

TEST_F(BannerBridgeTest, APIRequestsAreAnsweredWhateverTheirOutcome) {
    startSession();
    api.route("GET", "/v2/story/5", BackendAnswer::jsonText(R"({"q":"it's"})"));
    api.route("GET", "/v2/drop", BackendAnswer::dropped());
    auto view = readyView(makeBanner("26"));
    // Posts one request and pumps the main queue until its reply script is in the log. On a
    // timeout the reply stays empty and the caller's find checks fail.
    auto ask = [&](const std::string& url, const std::string& id) {
        // Only scripts from this index on are searched, so the second request can't take the first
        // one's reply for its own.
        const auto before = scripts(*view).size();
        post(*view, "sendApiRequest", nlohmann::json{{"id", id}, {"url", url}, {"method", "GET"}, {"cb", "app.reply"}}.dump());
        std::string reply;
        EXPECT_TRUE(platform::MainQueue::shared().waitPumping(
            [&] {
                auto all = scripts(*view);
                for (std::size_t i = before; i < all.size(); ++i)
                    if (all[i].rfind("app.reply('", 0) == 0) reply = all[i];
                return !reply.empty();
            },
            20));
        // scripts() goes round take(), so the reply is put on the check list by hand.
        sent.push_back(reply);
        return reply;
    };
    auto ok = ask("story/5", "r1");
    EXPECT_EQ(ok.rfind("app.reply('", 0), 0u) << ok;
    // The reply is JSON inside a single-quoted literal, so its double quotes appear with a
    // backslash in the script.
    EXPECT_NE(ok.find(R"(\"status\":\"200\")"), std::string::npos) << ok;
    EXPECT_NE(ok.find(R"(\"requestId\":\"r1\")"), std::string::npos) << ok;
    // A dropped connection still gets a reply, with status 0 and null data; the hostile id makes
    // the grammar check at the end cover the escaping of the requestId.
    auto failed = ask("drop", kHostile);
    EXPECT_NE(failed.find(R"(\"status\":\"0\")"), std::string::npos) << failed;
    EXPECT_NE(failed.find(R"(\"data\":null)"), std::string::npos) << failed;
}

TEST_F(BannerBridgeTest, IgnoredNamesAreAcceptedSilently) {
    startSession();
    auto view = readyView(makeBanner("27"));
    view->showPrev = [] { FAIL() << "never called"; };
    for (const char* name : {"storyShowPrev", "storySendData", "closeStory", "writeToClipboard", "storyFreezeUI",
                             "emptySwipeUp", "vibrate", "haptic", "logHandler", "infoHandler", "debugHandler",
                             "warnHandler", "errorHandler"}) {
        // The body isn't valid JSON on purpose: a handler that tried to read it would leave a
        // warning, which the checks below rule out.
        post(*view, name, "{not json");
    }
    EXPECT_TRUE(take(*view).empty());
    EXPECT_TRUE(logger->scriptWarnings().empty());
    EXPECT_TRUE(WebViewDriver::loads(*view->webView()).size() == 1u);
    // A message without a handler would be listed here; an empty list shows that each ignored name
    // is still registered.
    EXPECT_TRUE(view->webView()->configuration().userContentController()->droppedMessages().empty());
}

TEST_F(BannerBridgeTest, MalformedBodiesAreRefusedWithOneWarningNamingMessageAndKey) {
    startSession();
    struct Case {
        const char* name;
        nlohmann::json body;
        const char* key;
        bool mainFrame = true; // else from a frame of another origin
    };
    const std::string timelineWithoutDuration =
        R"({"slideIndex":0,"currentTime":0,"action":"start","showLoader":false,"showError":false})";
    // nested(2) gives [[]]; the depth of 1000000 used below makes a body of two million brackets.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The key is the field at fault, dotted when nested as in link.target; "body" stands for the
    // message as a whole and "frame" for its sender.
    const std::vector<Case> cases = {
        {"storyClick", 42, "body"},
        {"storyClick", "{}", "type"},
        {"storyClick", R"({"type":"button"})", "link"},
        {"storyClick", R"({"type":"button","link":{"target":5}})", "link.target"},
        {"openGame", "{}", "gameInstanceId"},
        {"openGame", R"({"gameInstanceId":1.5})", "gameInstanceId"},
        {"sendApiRequest", "[]", "body"},
        {"sendApiRequest", R"({"id":"1","url":"story/5","method":"GET","cb":"f');x();//"})", "cb"},
        {"sendApiRequest", R"({"id":"1","url":"story/5","method":"GET","cb":"f"})", "frame", false},
        {"showSingleStory", R"({"id":"5","slide":0})", "id"},
        {"showSingleStory", R"({"id":5,"slide":-1})", "slide"},
        {"storySetLocalData", "{}", "data"},
        {"storySetLocalData", R"({"data":"text"})", "data"},
        {"storySetLocalData", R"({"data":[1],"sendToServer":true})", "data"},
        {"storyGetLocalData", "{}", "callback"},
        {"storyGetLocalData", R"({"callback":"cb');alert(1);//"})", "callback"},
        {"storyStatisticEvent", R"({"name":"a"})", "data"},
        {"storyStatisticEvent", R"({"data":{}})", "name"},
        {"updateTimeline", "not json", "body"},
        {"updateTimeline", timelineWithoutDuration, "duration"},
        {"updateTimeline",
         R"({"slideIndex":0,"currentTime":0,"duration":1,"action":"start","showLoader":false,"showError":"true"})",
         "showError"},
        // Callback names that are reserved words of the script language.
        {"storyGetLocalData", R"({"callback":"function","id":"q"})", "callback"},
        {"storyGetLocalData", R"({"callback":"false"})", "callback"},
        {"sendApiRequest", R"({"id":"1","url":"story/5","method":"GET","cb":"this"})", "cb"},
        // Bodies nested past the reading limit.
        {"storyStatisticEvent", R"({"name":"n","data":{"a":)" + nested(10000) + "}}", "body"},
        {"storySetLocalData", R"({"data":)" + nested(1000000) + "}", "body"},
    };
    auto view = readyView(makeBanner("28"));
    view->onActionWith = [](const std::string&) { FAIL() << "a refused click reached the action callback"; };
    for (const auto& c : cases) {
        // Cut to 200 characters because the deepest body would flood the test output.
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump().substr(0, 200));
        const auto before = logger->scriptWarnings().size();
        if (c.mainFrame) {
            post(*view, c.name, c.body);
        } else {
            // Sent by hand to give the message a frame of another origin; the main queue must then
            // be run for it to arrive.
            WebViewDriver::postScriptMessage(*view->webView(), c.name, c.body,
                                             platform::FrameInfo{false, *platform::URL::make("https://elsewhere.example/f"),
                                                                 platform::SecurityOrigin{"https", "elsewhere.example", 443}});
            platform::MainQueue::shared().runUntilIdle();
        }
        EXPECT_TRUE(take(*view).empty());
        auto warnings = logger->scriptWarnings();
        // ASSERT, since the checks after it call back() on the list.
        ASSERT_EQ(warnings.size(), before + 1);
        EXPECT_NE(warnings.back().find("\"" + std::string(c.name) + "\""), std::string::npos) << warnings.back();
        EXPECT_NE(warnings.back().find("key \"" + std::string(c.key) + "\""), std::string::npos) << warnings.back();
    }
    EXPECT_TRUE(bannerEvents.empty());
    EXPECT_EQ(view->bannerState, BannerViewState::stop);
    EXPECT_TRUE(LocalCacheManager::shared().get(BannerScriptBridge::localDataKey("user-1", "28"), LocalCacheType::banner) ==
                std::nullopt);
}

TEST_F(BannerBridgeTest, HostileSlideHTMLAndOptionsStayInsideTheirLiterals) {
    startSession();
    // Set before the view exists, so that its options script carries the hostile value into the
    // grammar check.
    Kestrevane::shared().setLocalOptions({{"k", kHostile}});
    auto view = makeView(makeBanner("29", {}, "<p>" + kHostile + "</p>"));
    WebViewDriver::finishNavigation(*view->webView());
    post(*view, "storyRenderReady");
    auto fresh = take(*view);
    // Text direction, options and slide, in that order; the first two are held only to the
    // grammar, the slide to its exact text.
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[2], "show_slide('" + javaScriptString("<p>" + kHostile + "</p>") + "');");
}

} // namespace
} // namespace kestrevane::testing
