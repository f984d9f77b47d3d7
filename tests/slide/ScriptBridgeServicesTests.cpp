// The data, statistics, clipboard, sharing, game, haptic and console messages, and the page's
// answers to finished games.
#include <gtest/gtest.h>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/platform/device/HapticEngine.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "testing/JavaScriptSyntax.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"
#include "testing/cache/LocalCacheManagerTestAccess.h"
#include "testing/platform/device/HapticRecorder.h"
#include "testing/platform/ui/PasteboardRecorder.h"
#include "tests/slide/BridgeTestSupport.h"

namespace kestrevane::testing {
namespace {

// Restarts the local cache manager after the base set-up, so each test begins with a newly started
// one, and lets a test switch the current user.
class ScriptBridgeServicesTest : public SlideBridgeTest {
protected:
    void SetUp() override {
        SlideBridgeTest::SetUp();
        LocalCacheManagerTestAccess::restart();
    }
    // Replaces the whole settings object; apart from the user id it is empty or off. Call it
    // before building a page, as the tests do.
    void useUser(const std::string& userID) { entry().setSettings(Settings(userID, std::nullopt, false, {})); }
};

// Local data is kept per user and story; pairs whose texts run together the same way never
// share a value, and a value stored under the older joined key is found (and moved) only when
// no other pair joins to that key.
TEST_F(ScriptBridgeServicesTest, LocalDataBelongsToOneUserAndStory) {
    startSession();
    struct Step {
        std::string user;
        std::string story;
        const char* set;        // the data stored first, or null
        const char* expected;   // what storyGetLocalData answers then
    };
    // The steps share one store and their order matters. Step 2 reads 12/3 before anything was
    // stored for it, so a joined key "123" would answer with step 1's value. Step 4 reads 1/23
    // again after 12/3 has stored its own text, so an overwrite would show as "b".
    const Step steps[] = {
        {"1", "23", R"({"a":1})", R"(cb('{\"a\":1}');)"},
        {"12", "3", nullptr, "cb('');"},      // "1"+"23" and "12"+"3" collide when joined
        {"12", "3", R"("b")", R"(cb('\"b\"');)"},
        {"1", "23", nullptr, R"(cb('{\"a\":1}');)"},
        {"user-2", "23", nullptr, "cb('');"}, // another user on the same device
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.user + "/" + step.story);
        useUser(step.user);
        auto page = readyPage(makeStory(storyJSON(step.story, 1)));
        if (step.set) postJSON(*page, "storySetLocalData", {{"data", kestrevane::platform::JSONReader::parse(step.set)}});
        post(*page, "storyGetLocalData", R"({"callback":"cb"})");
        auto answered = newScripts(*page);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0], step.expected);
        EXPECT_TRUE(JavaScriptSyntax::check(answered[0]).isValid()) << answered[0];
        page->clearView();
    }

    // Older versions' values (key: user id and story id joined). "945" may be user "94"'s for
    // story "5" as well as user "9"'s for story "45": it is not read, and stays.
    auto& store = LocalCacheManager::shared();
    store.set(R"({"old":true})", "user_7", LocalCacheType::story);
    store.set(R"({"whose":true})", "945", LocalCacheType::story);
    useUser("9");
    auto unsure = readyPage(makeStory(storyJSON("45", 1)));
    post(*unsure, "storyGetLocalData", R"({"callback":"cb"})");
    EXPECT_EQ(newScripts(*unsure), std::vector<std::string>{"cb('');"});
    EXPECT_EQ(store.get("945", LocalCacheType::story), R"({"whose":true})");
    unsure->clearView();

    // "user_7" is only user "user_" with story "7": read, and moved to the new key.
    useUser("user_");
    auto page = readyPage(makeStory(storyJSON("7", 1)));
    // The optional id becomes the callback's first argument and the data its second. The callback
    // may be a dotted name, and the quote in x'1 has to come out as \' or it would end the
    // literal.
    post(*page, "storyGetLocalData", R"({"callback":"app.cb","id":"x'1"})");
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{R"(app.cb('x\'1','{\"old\":true}');)"});
    // The read alone does the move: no new value has been stored at this point, yet the text is
    // already under the new key and the old entry is gone.
    EXPECT_EQ(store.get(SlideScriptBridge::localDataKey("user_", "7"), LocalCacheType::story), R"({"old":true})");
    EXPECT_FALSE(store.get("user_7", LocalCacheType::story));
    postJSON(*page, "storySetLocalData", {{"data", {{"new", 1}}}});
    post(*page, "storyGetLocalData", R"({"callback":"cb"})");
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{R"(cb('{\"new\":1}');)"});
    EXPECT_EQ(store.get(SlideScriptBridge::localDataKey("user_", "7"), LocalCacheType::story), R"({"new":1})");
}

// Five messages lead to four requests: the text value is stored but not sent, while storySendData
// sends without needing the sendToServer flag.
TEST_F(ScriptBridgeServicesTest, StoryDataReachesTheBackendOnlyAsAnObjectFromThePageAndItsOwnFrames) {
    startSession();
    api.route("PUT", RouteMatch::prefix("/v2/story-data/"), BackendAnswer::json(nlohmann::json::object()));
    auto page = readyPage(makeStory(storyJSON("610", 1)));
    postJSON(*page, "storySetLocalData", {{"data", {{"score", 3}}}, {"sendToServer", true}});
    postJSON(*page, "storySetLocalData", {{"data", "text only"}, {"sendToServer", true}}); // stored only
    postJSON(*page, "storySendData", {{"data", {{"level", 2}}}});
    // A frame of the page's own is the page: it sends as the slide does (a frame of another
    // origin never reaches the bridge: the page host refuses it).
    postJSON(*page, "storySendData", {{"data", {{"level", 9}}}}, false);
    postJSON(*page, "storySetLocalData", {{"data", {{"frame", 1}}}, {"sendToServer", true}}, false);
    // Each storySetLocalData replaces the value before it, so the store ends with the last one
    // posted, the frame's object, and no trace of the score or the text.
    EXPECT_EQ(LocalCacheManager::shared().get(SlideScriptBridge::localDataKey("user-1", "610"), LocalCacheType::story),
              R"({"frame":1})");
    const auto storyData = [&] { return api.requests("PUT", RouteMatch::prefix("/v2/story-data/")); };
    // The first wait ends as soon as four requests are in; the second gives a fifth one 0.3
    // seconds to turn up, since a request for the text value could arrive after the count was
    // reached.
    ASSERT_TRUE(waitFor([&] { return storyData().size() >= 4; }));
    EXPECT_FALSE(waitFor([&] { return storyData().size() > 4; }, 0.3));
    auto sent = storyData();
    ASSERT_EQ(sent.size(), 4u);
    const nlohmann::json expected[] = {{{"score", 3}}, {{"level", 2}}, {{"level", 9}}, {{"frame", 1}}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].path, "/v2/story-data/610");
        // The body is parsed twice because data is itself a text holding JSON: the outer parse
        // gives the request object, the inner one the slide's own object, such as {"score":3}.
        EXPECT_EQ(kestrevane::platform::JSONReader::parse(
                      kestrevane::platform::JSONReader::parse(sent[i].body)["data"].get<std::string>()),
                  expected[i]);
    }
}

// Anonymous users and users whose statistics are off keep their slide data on the device.
TEST_F(ScriptBridgeServicesTest, SlideDataOfAnonymousAndStatisticsOffUsersStaysOnTheDevice) {
    startSession();
    api.route("PUT", RouteMatch::prefix("/v2/story-data/"), BackendAnswer::json(nlohmann::json::object()));
    forEachUserWithoutStatistics([&] {
        auto page = readyPage(makeStory(storyJSON("615", 1)));
        // Only the local half may take effect: the first message asks for sending as well as
        // storing and the second only for sending, yet neither may reach the backend for these
        // users.
        postJSON(*page, "storySetLocalData", {{"data", {{"score", 1}}}, {"sendToServer", true}});
        postJSON(*page, "storySendData", {{"data", {{"level", 2}}}});
        post(*page, "storyGetLocalData", R"({"callback":"cb"})");
        // The answer is the score, not the level: storySendData leaves the local value as it was.
        EXPECT_EQ(newScripts(*page), std::vector<std::string>{R"(cb('{\"score\":1}');)"}) << "kept locally";
        page->clearView();
    });
    EXPECT_FALSE(waitFor([&] { return !api.requests("PUT", RouteMatch::prefix("/v2/story-data/")).empty(); }, 0.3));
}

// A slide may force its own event while the session allows no event statistics; only a
// boolean true forces it.
TEST_F(ScriptBridgeServicesTest, AForcedStatisticEventGoesOutWhileEventStatisticsAreOff) {
    startSession();
    StatisticManager::shared().setSendStatistic(false);
    auto page = readyPage(makeStory(storyJSON("616", 1)));
    // The three events differ in the flag: missing, the text "true", and the boolean true. The one
    // that may go out is posted last.
    postJSON(*page, "storyStatisticEvent", {{"name", "not-forced"}, {"data", nlohmann::json::object()}});
    postJSON(*page, "storyStatisticEvent",
             {{"name", "forced-by-text"}, {"data", nlohmann::json::object()}, {"forceEnableStatisticV2", "true"}});
    postJSON(*page, "storyStatisticEvent",
             {{"name", "forced"}, {"data", {{"n", 1}}}, {"forceEnableStatisticV2", true}});
    // Waiting for the last event posted gives the two before it time to show up, so the full list
    // of /stat/ paths can then be compared with the forced one alone.
    ASSERT_TRUE(waitFor([&] { return !api.requests("GET", RouteMatch::prefix("/stat/forced")).empty(); }));
    pump();
    std::vector<std::string> sent;
    for (const auto& request : api.requests("GET", RouteMatch::prefix("/stat/"))) sent.push_back(request.path);
    EXPECT_EQ(sent, std::vector<std::string>{"/stat/forced"});
}

TEST_F(ScriptBridgeServicesTest, TheSlidesScreenshotAnswerGivesTheShareButtonBack) {
    startSession();
    entry().panelSettings = PanelSettings{false, false, true};
    auto page = readyPage(makeStory(storyJSON("617", 1, {{"share_functional", true}})));
    auto share = page->shareButtonView();
    ASSERT_TRUE(share);
    share->setUserInteractionEnabled(false); // as the screenshot share leaves it
    post(*page, "shareSlideScreenshotCb", nullptr);
    EXPECT_TRUE(share->isUserInteractionEnabled());
}

TEST_F(ScriptBridgeServicesTest, StatisticEventsCarryTextFormsAndTheWidgetEventReachesTheHost) {
    startSession();
    SlidePostRecorder posts({"StoryWidgetEvent"});
    auto page = readyPage(makeStory(storyJSON("611", 2)));
    postJSON(*page, "storyStatisticEvent",
             {{"name", "w-quiz"},
              {"data", {{"n", 5}, {"txt", "t"}, {"b", true}, {"a", {1, 2}}, {"z", nullptr}, {"r", 2.5}}},
              {"devPayload", nlohmann::json::object()}});
    ASSERT_TRUE(waitFor([&] { return !api.requests("GET", RouteMatch::prefix("/stat/w-quiz")).empty(); }));
    auto sent = api.requests("GET", RouteMatch::prefix("/stat/w-quiz")).at(0);
    // Each value becomes a query text: a text goes without JSON quotes and an array as compact
    // JSON. A null leaves its key out of the request instead of sending the word null.
    EXPECT_EQ(sent.queryValue("n"), "5");
    EXPECT_EQ(sent.queryValue("txt"), "t");
    EXPECT_EQ(sent.queryValue("b"), "true");
    EXPECT_EQ(sent.queryValue("a"), "[1,2]");
    EXPECT_EQ(sent.queryValue("r"), "2.5");
    EXPECT_EQ(sent.queryValue("z"), std::nullopt);
    // This value does not come from the slide's data: it is the feed's id, which the page
    // fixture's SetUp makes 42.
    EXPECT_EQ(sent.queryValue("f"), "42");

    auto widget = posts.posts("StoryWidgetEvent");
    ASSERT_EQ(widget.size(), 1u);
    EXPECT_EQ(platform::userInfoValue<std::string>(widget[0].userInfo, "widgetName"), "w-quiz");
    pump();
    ASSERT_EQ(storyEvents.size(), 1u);
    auto* event = std::get_if<KSVEvent::Story::StoryWidgetEvent>(&storyEvents[0].value);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->name, "w-quiz");
    ASSERT_TRUE(event->data.has_value());
    // The host's event matches the empty devPayload, not data: its own data is present but empty,
    // although the message's data has six entries.
    EXPECT_TRUE(event->data->empty());
}

TEST_F(ScriptBridgeServicesTest, ClipboardShareAndConsoleMessages) {
    startSession();
    platform::PasteboardRecorder::install();
    SlidePostRecorder posts({"JSConsoleError", "JSConsoleLog"});
    auto page = readyPage(makeStory(storyJSON("612", 1)));
    postJSON(*page, "writeToClipboard", {{"type", "text"}, {"textValue", "copied"}});
    EXPECT_EQ(platform::Pasteboard::general().string(), "copied");

    // The page keeps the share id until the share ends: shareComplete below is given only the
    // outcome, and the id in its script comes from here.
    postJSON(*page, "share", {{"id", "s'1"}, {"url", "https://example.test"}});
    EXPECT_EQ(page->shareID(), "s'1");
    ASSERT_EQ(reader->calls.size(), 1u);
    EXPECT_NE(reader->calls[0].find("fromSlide: true"), std::string::npos) << reader->calls[0];
    page->shareComplete(true);
    // The slide is resumed before it learns the outcome, and the quote in s'1 is escaped so that
    // the id stays one argument.
    EXPECT_EQ(newScripts(*page), (std::vector<std::string>{"story_slide_resume();", "share_complete('s\\'1', true);"}));

    post(*page, "errorHandler", "bad thing");
    post(*page, "logHandler", nlohmann::json{{"k", 1}});
    auto errors = posts.posts("JSConsoleError");
    ASSERT_EQ(errors.size(), 1u);
    // The details of the message sit one level down, under result. The source "story" is found
    // there, while the top level must have no source of its own.
    auto result = platform::userInfoValue<platform::UserInfo>(errors[0].userInfo, "result");
    ASSERT_TRUE(result);
    EXPECT_EQ(platform::userInfoValue<std::string>(*result, "type"), "error");
    EXPECT_EQ(platform::userInfoValue<std::string>(*result, "source"), "story");
    EXPECT_EQ(platform::userInfoValue<nlohmann::json>(*result, "message"), nlohmann::json("bad thing"));
    EXPECT_FALSE(errors[0].userInfo.count("source")) << "the log context has no reader source";
    auto records = logger->records(KSVLogLevel::js);
    // Records keep the order of the messages. An error fills the error field and leaves the
    // message unset; a log line is put behind "Log - " in the message.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].error, "bad thing");
    EXPECT_FALSE(records[0].message.has_value());
    EXPECT_EQ(records[1].message, "Log - ") << "a body that is no text logs the empty text";
    EXPECT_EQ(posts.posts("JSConsoleLog").size(), 1u);
}

TEST_F(ScriptBridgeServicesTest, GamesOpenByIdCarryingTheirStoryAndTheOldGameTypeIsAFailure) {
    startSession();
    // Notes each opening as game id, @ and story id, with ? when the user info has no id, so both
    // can be compared in one text such as 42@613.
    struct RecordingOpener : StoryGameDelegate {
        std::vector<std::string> opened;
        std::vector<GameOpening> games;
        void openGame(const GameOpening& game, const platform::UserInfo& info) override {
            opened.push_back(game.gameID + "@" + platform::userInfoValue<std::string>(info, "id").value_or("?"));
            games.push_back(game);
        }
    };
    auto opener = std::make_shared<RecordingOpener>();
    auto story = makeStory(storyJSON("613", 3));
    story->statTitle = "Quiz";
    story->tags = {"t1"};
    auto page = readyPage(story);
    story->setType(StoryType::storyUGC); // not the default, so that a type left behind shows
    page->setStoryGameDelegate(opener);
    // A numeric id is turned into text, 42 into "42", while a text id passes unchanged.
    postJSON(*page, "openGame", {{"gameInstanceId", 42}});
    postJSON(*page, "openGame", {{"gameInstanceId", "g-7"}});
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"42@613", "g-7@613"}));
    ASSERT_EQ(opener->games.size(), 2u);
    ASSERT_TRUE(opener->games[0].story.has_value()) << "a game opened from a slide carries its story";
    const GameStoryContext& carried = *opener->games[0].story;
    EXPECT_EQ(carried.storyType, StoryType::storyUGC);
    EXPECT_EQ(carried.storyID, "613");
    EXPECT_EQ(carried.slideIndex, page->cardIndex());
    EXPECT_EQ(carried.storyTitle, "Quiz");
    EXPECT_EQ(carried.storyTags, std::vector<std::string>{"t1"});
    EXPECT_EQ(carried.cardsCount, 3);

    // The game reports its end to the page it came from, which answers its slide.
    auto listener = carried.page.lock();
    // The context holds the page weakly, so it is locked first; the assertion also rules out a
    // null listener before the calls below.
    ASSERT_EQ(listener.get(), static_cast<GameStoryListener*>(page.get()));
    newScripts(*page);
    // A result that is JSON goes into the call without quotes, so the slide receives an object and
    // not a text.
    listener->gameFinished(R"({"won":true})", std::nullopt, std::nullopt);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{R"(game_complete({"won":true}))"});
    listener->gameOpenLink("https://g");
    EXPECT_EQ(reader->calls.back(), "openLink(https://g, 2)");

    // Without a reader to open it, the registered games service gets the same opening.
    auto games = std::make_shared<GamesStub>();
    ScopedService<Games> registered{games};
    page->setStoryGameDelegate(nullptr);
    postJSON(*page, "openGame", {{"gameInstanceId", "g-8"}});
    ASSERT_EQ(games->opened.size(), 1u);
    EXPECT_EQ(games->opened[0].gameID, "g-8");
    ASSERT_TRUE(games->opened[0].story.has_value());
    EXPECT_EQ(games->opened[0].story->storyType, StoryType::storyUGC);

    post(*page, "openGameReader", nullptr);
    ASSERT_EQ(gameEvents.size(), 1u) << "delivered at once";
    // The old message ends in a failure event for the host. get_if gives null for an event of
    // another kind, so the assertion must come before the message is read.
    auto* failure = std::get_if<KSVEvent::Game::GameFailure>(&gameEvents[0].value);
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->message.find("no longer supported"), std::string::npos);
}

TEST_F(ScriptBridgeServicesTest, AFinishedGameAnswersTheSlideThenOpensItsLinkOrStory) {
    startSession();
    struct Case {
        std::string data;
        std::optional<std::string> link;
        std::optional<CurrentStoryView::GameStory> story;
        std::string script;
        std::vector<std::string> calls;
    };
    // The link wins over the story: the first case has both, and only the link is opened. A link
    // or nothing at all ends with gameReaderDidClose, but opening a story does not call it. JSON
    // data, an object or a number, goes into the script as written, even with its spaces; other
    // text is quoted and escaped.
    const std::vector<Case> cases = {
        {R"({"score": 10})", "https://l", CurrentStoryView::GameStory{5, 1}, R"(game_complete({"score": 10}))",
         {"openLink(https://l, 2)", "gameReaderDidClose()"}},
        {"42", std::nullopt, CurrentStoryView::GameStory{5, 1}, "game_complete(42)", {"openStory(5, 1)"}},
        {"done'); alert(1); ('", std::nullopt, std::nullopt, R"(game_complete('done\'); alert(1); (\''))",
         {"gameReaderDidClose()"}},
    };
    auto story = makeStory(storyJSON("614", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        auto page = readyPage(story);
        // Drops any calls made while the page was built, so that the list compared below holds
        // only what gameComplete caused.
        reader->calls.clear();
        page->gameComplete(c.data, c.link, c.story);
        auto scripts = newScripts(*page);
        ASSERT_EQ(scripts, std::vector<std::string>{c.script});
        // In the third case the data tries to close the literal and run alert; the escaped quotes
        // keep it one argument, and parsing shows that the script is still well formed.
        EXPECT_TRUE(JavaScriptSyntax::check(scripts[0]).isValid()) << scripts[0];
        EXPECT_EQ(reader->calls, c.calls);
        page->clearView();
    }
}

TEST_F(ScriptBridgeServicesTest, VibrationPatternsPlayOnTheHapticEngine) {
    startSession();
    platform::HapticRecorder::install();
    // The support switch is static and not tied to this page, so it is on only while the messages
    // are handled and goes off again before the checks.
    platform::HapticEngine::setHardwareSupportsHaptics(true);
    auto page = readyPage(makeStory(storyJSON("615", 1)));
    // Clears whatever building the page may have recorded, so that only the two messages count.
    platform::HapticRecorder::shared().clear();
    // The pattern comes either as a bare list or inside an object under pattern. Each form must
    // start one pattern, which gives the count of 2.
    post(*page, "vibrate", "[100,50,200]");
    post(*page, "haptic", R"({"pattern":[30],"enableVibrateFallback":false})");
    int patterns = 0;
    for (const auto& record : platform::HapticRecorder::shared().records())
        if (record.kind == platform::HapticRecord::Kind::patternStarted) ++patterns;
    platform::HapticEngine::setHardwareSupportsHaptics(false);
    EXPECT_EQ(patterns, 2);
    EXPECT_TRUE(logger->scriptWarnings().empty());
}

} // namespace
} // namespace kestrevane::testing
