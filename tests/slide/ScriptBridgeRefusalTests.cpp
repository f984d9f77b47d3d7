// Malformed script messages: every name that reads its body, each fault a slide script can
// make, refused the same way: nothing changes on the page, no script, reader call or host
// event follows, and exactly one warning (level js) names the message and the key.
#include <gtest/gtest.h>

#include <sstream>

#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "testing/platform/device/HapticRecorder.h"
#include "testing/platform/ui/PasteboardRecorder.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/slide/BridgeTestSupport.h"

namespace kestrevane::testing {
namespace {

// Refusal is shown here by the absence of effects: a snapshot of the page is compared before and
// after each message, the recorders for clipboard, haptics, reader calls and host events must stay
// empty, and the logger must hold one warning. The big table covers faulty bodies, and the two
// tests after it cover deeply nested posted values and names outside the table.
class ScriptBridgeRefusalTest : public SlideBridgeTest {};

// Joins the page's observable values into one text that is only compared for equality. The number
// of subviews is included so that an overlay or input panel opened by a refused message would
// show.
std::string pageStateOf(const CurrentStoryView& page) {
    std::ostringstream out;
    out << page.cardIndex() << page.slideLoaded() << page.slideLoading() << page.layoutLoaded() << page.swipeHappened()
        << page.isVSwipeEnabled() << page.shareID() << rawValue(page.state()) << page.subviews().size();
    return out.str();
}

TEST_F(ScriptBridgeRefusalTest, MalformedBodiesAreRefusedWithOneWarningNamingMessageAndKey) {
    startSession();
    struct Case {
        const char* name;
        nlohmann::json body; // posted as it is (a text body is JSON text where the message wants one)
        // The key the warning must name. "body" stands for a fault of the whole body and "frame"
        // for a message from a frame that may not send it.
        const char* key;
        bool mainFrame = true; // else from a frame of another origin
        const char* answer = nullptr; // the one script a refusal may still answer with
    };
    // Complete except for the duration, so the warning can only be about that key.
    const std::string timelineWithoutDuration =
        R"({"slideIndex":0,"currentTime":0,"action":"start","showLoader":false,"showError":false})";
    // Builds balanced brackets; nested(3) gives [[[]]]. The text is valid JSON, so only its depth
    // can be the reason for a refusal.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Types are strict: "yes" is no boolean, "0" no integer, and 1.5 no slide index. A refused
    // text input whose id could be read is still answered with an empty result, so its script is
    // not left waiting; the quote in in'2 must be escaped in that answer. The case without an id
    // gets no answer.
    const std::vector<Case> cases = {
        {"storyClick", 42, "body"},
        {"storyClick", "[1]", "body"},
        {"storyClick", "{}", "canClickNext"},
        {"storyClick", R"({"canClickNext":"yes","xPercent":0.5})", "canClickNext"},
        {"storySetLocalData", 5, "body"},
        {"storySetLocalData", "[]", "body"},
        {"storySetLocalData", "{}", "data"},
        {"storySetLocalData", R"({"data":null})", "data"},
        {"storyGetLocalData", "{}", "callback"},
        {"storyGetLocalData", R"({"callback":5})", "callback"},
        {"storyGetLocalData", R"({"callback":"cb');alert(1);//"})", "callback"},
        {"storySendData", R"({"data":"x"})", "data"},
        {"storySendData", R"({"data":{}})", "frame", false},
        {"updateTimeline", "not json", "body"},
        {"updateTimeline", timelineWithoutDuration, "duration"},
        {"updateTimeline",
         R"({"slideIndex":"0","currentTime":0,"duration":1,"action":"start","showLoader":false,"showError":false})",
         "slideIndex"},
        {"updateTimeline",
         R"({"slideIndex":0,"currentTime":0,"duration":1,"action":"start","showLoader":false,"showError":"true"})",
         "showError"},
        {"showSingleStory", R"({"id":"5","slide":0})", "id"},
        {"showSingleStory", R"({"id":5})", "slide"},
        {"storyShowSlide", 1.5, "body"},
        {"storyShowSlide", "1", "body"},
        {"storyShowTextInput", R"({"id":"in-1"})", "config", true, "story_send_text_input_result('in-1','');"},
        {"storyShowTextInput", R"({"config":{},"id":"in'2"})", "config.configV2", true,
         "story_send_text_input_result('in\\'2','');"},
        {"storyShowTextInput", R"({"config":[]})", "config"},
        {"closeStory", R"({"reason":1})", "reason"},
        {"writeToClipboard", R"({"type":"text"})", "textValue"},
        {"writeToClipboard", R"({"type":"url","textValue":"x"})", "type"},
        {"share", "{}", "id"},
        {"storyFreezeUI", nlohmann::json::object(), "body"},
        {"storyFreezeUI", "middle", "body"},
        {"storyStatisticEvent", R"({"name":"n"})", "data"},
        {"storyStatisticEvent", R"({"data":{},"devPayload":{}})", "name"},
        {"openGame", R"({"gameInstanceId":4.5})", "gameInstanceId"},
        {"openGame", R"({"gameInstanceId":null})", "gameInstanceId"},
        {"sendApiRequest", R"({"params":{}})", "params"},
        {"sendApiRequest", R"({"cb":"f-1","url":"x"})", "cb"},
        {"sendApiRequest", R"({"cb":"f","url":"x"})", "frame", false},
        {"verticalSwipeGesture", true, "body"},
        {"vibrate", "[100,-5]", "body"},
        {"vibrate", "[1.5]", "body"},
        {"vibrate", R"({"pattern":[1]})", "body"},
        {"haptic", R"({"pattern":[1]})", "enableVibrateFallback"},
        {"haptic", R"({"pattern":[-1],"enableVibrateFallback":true})", "pattern"},
        // Callback names that are reserved words of the script language.
        {"storyGetLocalData", R"({"callback":"function","id":"q"})", "callback"},
        {"storyGetLocalData", R"({"callback":"null"})", "callback"},
        {"storyGetLocalData", R"({"callback":"this.cb"})", "callback"},
        {"storyGetLocalData", R"({"callback":"new"})", "callback"},
        {"storyGetLocalData", R"({"callback":"class"})", "callback"},
        {"storyGetLocalData", R"({"callback":"var"})", "callback"},
        {"storyGetLocalData", R"({"callback":"return"})", "callback"},
        {"storyGetLocalData", R"({"callback":"true"})", "callback"},
        {"sendApiRequest", R"({"cb":"typeof","url":"x"})", "cb"},
        // Bodies nested past the reading limit, as JSON text.
        {"storySetLocalData", R"({"data":)" + nested(200000) + "}", "body"},
        {"storySetLocalData", R"({"sendToServer":true,"data":)" + nested(1000000) + "}", "body"},
        {"storyStatisticEvent", R"({"name":"n","data":{"a":)" + nested(10000) + "}}", "body"},
        {"storyShowTextInput", R"({"id":"in-3","config":)" + nested(200000) + "}", "body"},
        {"sendApiRequest", R"({"cb":"f","url":"x","data":)" + nested(600) + "}", "body"},
    };
    platform::PasteboardRecorder::install();
    platform::HapticRecorder::install();
    SlidePostRecorder posts({"StoryWidgetEvent", "ShowStory", "ShowSlide", "JSConsoleLog"});
    auto story = makeStory(storyJSON("501", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump().substr(0, 200));
        // Every case gets a page of its own, so nothing left by one message can hide or cause a
        // change in the next.
        auto page = readyPage(story);
        auto before = pageStateOf(*page);
        // The recorders are shared by all cases and are emptied after the page is ready, so what
        // they hold later comes from this message.
        platform::PasteboardRecorder::shared().clear();
        platform::HapticRecorder::shared().clear();
        reader->calls.clear();
        api.clearRequests();

        if (c.mainFrame) {
            post(*page, c.name, c.body);
        } else {
            // The post helper has no parameter for the sending frame, so this branch hands the
            // message to the web view with a frame that is not the main one and has a foreign
            // origin, and then pumps by itself.
            platform::WebViewDriver::postScriptMessage(
                *page->webView(), c.name, c.body,
                platform::FrameInfo{false, *platform::URL::make("https://elsewhere.example/f"),
                                    platform::SecurityOrigin{"https", "elsewhere.example", 443}});
            pump();
        }

        EXPECT_EQ(pageStateOf(*page), before);
        auto scriptsAfter = newScripts(*page);
        if (c.answer) EXPECT_EQ(scriptsAfter, std::vector<std::string>{c.answer});
        else EXPECT_EQ(scriptsAfter, std::vector<std::string>{});
        EXPECT_EQ(reader->calls, std::vector<std::string>{});
        // The event lists are not cleared between cases, so an event caused late by an earlier
        // message fails here as well.
        EXPECT_TRUE(storyEvents.empty());
        EXPECT_TRUE(gameEvents.empty());
        EXPECT_TRUE(platform::PasteboardRecorder::shared().history().empty());
        EXPECT_TRUE(platform::HapticRecorder::shared().records().empty());
        auto warnings = logger->scriptWarnings();
        // Exactly one: a missing warning and a second one both fail. The test stops here because
        // warnings[0] is read next.
        ASSERT_EQ(warnings.size(), 1u);
        // The name is searched for with its quotes, so a longer name that merely contains it does
        // not count.
        EXPECT_NE(warnings[0].find("\"" + std::string(c.name) + "\""), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("key \"" + std::string(c.key) + "\""), std::string::npos) << warnings[0];
        page->clearView();
    }
    // Lets work that is still queued from the last case run before the final checks.
    pump();
    EXPECT_TRUE(posts.posts("StoryWidgetEvent").empty());
    EXPECT_EQ(api.requests("PUT", RouteMatch::prefix("/v2/story-data/")).size(), 0u);
}

// A value posted as it is (no JSON text) and nested past the reading limit is refused by the
// messages that take any value, before anything copies it.
TEST_F(ScriptBridgeRefusalTest, PostedValuesNestedPastTheLimitAreRefused) {
    startSession();
    auto page = readyPage(makeStory(storyJSON("503", 2)));
    SlidePostRecorder posts({"JSConsoleLog"});
    for (const char* name : {"logHandler", "errorHandler"}) {
        SCOPED_TRACE(name);
        // Both names use the same page and logger, so the earlier warning has to go for the count
        // of one to hold.
        logger->clear();
        nlohmann::json deep = nlohmann::json::array();
        // The value is built from the outside in by a loop. The pointer stays good because each
        // push goes into the innermost, still empty array and moves none of those around it. With
        // the outer array that makes 1,000,000 levels.
        nlohmann::json* innermost = &deep;
        for (int i = 1; i < 1000000; ++i) {
            innermost->push_back(nlohmann::json::array());
            innermost = &innermost->back();
        }
        // Moved and not copied, since copying a JSON value recurses once per level and would
        // exhaust the stack at this depth.
        post(*page, name, std::move(deep));
        auto warnings = logger->scriptWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("\"" + std::string(name) + "\""), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("key \"body\""), std::string::npos) << warnings[0];
    }
    // A console post made later than the message itself would arrive during this pump.
    pump();
    EXPECT_TRUE(posts.posts("JSConsoleLog").empty());
    EXPECT_TRUE(newScripts(*page).empty());
}

// The page registers exactly the names its table answers, and a name outside the table does
// nothing at all.
TEST_F(ScriptBridgeRefusalTest, TheTableAnswersEveryRegisteredNameAndNothingElse) {
    // The names the page registers and those the table answers are compared as a whole, so a
    // handler added on one side only fails here.
    EXPECT_EQ(SlideScriptBridge::table().names(), CurrentStoryView::scriptsHandlers());
    startSession();
    auto page = readyPage(makeStory(storyJSON("502", 2)));
    auto before = pageStateOf(*page);
    // Differs from storyShowNext only in letter case, so this also shows that names are matched
    // exactly.
    post(*page, "storyshownext", nullptr);
    post(*page, "unknownMessage", "{}");
    EXPECT_EQ(pageStateOf(*page), before);
    EXPECT_TRUE(newScripts(*page).empty());
    // An unknown name is passed over in silence, unlike a known name with a faulty body, which is
    // warned about.
    EXPECT_TRUE(logger->scriptWarnings().empty());
}

} // namespace
} // namespace kestrevane::testing
