// The rendering, timeline and navigation messages: a story played only through the messages
// its slide scripts post, the tap zones, slide moves, the swipe-up answer, the failure report
// and the reader requests.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "testing/platform/ui/GestureDriver.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/slide/BridgeTestSupport.h"

namespace kestrevane::testing {
namespace {

// Plays the part of the slide scripts: the tests post bridge messages and compare the scripts the
// page runs in return, the calls that reach the reader, and the events that reach the host. Most
// start from readyPage, while the first walks the page through its loading steps itself. Scripts
// read with newScripts are consumed, so a test that looks at one reaction first empties the list.
class ScriptBridgeNavigationTest : public SlideBridgeTest {
protected:
    // Builds a complete updateTimeline body, since a missing key would get the message refused.
    // The duration is in milliseconds.
    static nlohmann::json timeline(int index, double duration, const char* action, bool loader = false,
                                   bool error = false) {
        return {{"slideIndex", index}, {"currentTime", 0},     {"duration", duration},
                {"action", action},    {"showLoader", loader}, {"showError", error}};
    }
};

TEST_F(ScriptBridgeNavigationTest, AStoryPlaysThroughItsMessagesToTheNextStory) {
    startSession();
    // This option comes back in the expected log below, as the argument of
    // set_sdk_client_variables.
    entry().setOptions({{"pos", "1"}});
    auto json = storyJSON("601", 2);
    json["script"] = "window.ready = 1;";
    auto story = makeStory(json);
    auto page = makePage(story);
    ASSERT_NE(page->webView(), nullptr);
    auto& web = *page->webView();
    page->setStartIndex(0, false);
    // The content and the start are delivered before the navigation finishes; the slide is
    // rendered once the page's script reports storyRenderReady.
    reader->deliverCacheEvent("601", CacheEvent::Content{}, std::nullopt);
    reader->deliverCacheEvent("601", CacheEvent::Start{}, std::nullopt);
    SlidePostRecorder posts({"ShowStory", "ShowSlide"});

    ASSERT_TRUE(platform::WebViewDriver::finishNavigation(web));
    post(*page, "storyRenderReady", nullptr);
    post(*page, "storyRenderReady", nullptr); // only once per page
    page->setIsVisible(true);
    // The messages of one slide in the order its script sends them: the length is announced before
    // the start, then come loaded and started, and the "start" action sets the time running.
    auto play = [&](int index, double durationMs) {
        postJSON(*page, "updateTimeline", timeline(index, durationMs, "before_start"));
        post(*page, "storyLoaded", nullptr);
        post(*page, "storyStarted", nullptr);
        postJSON(*page, "updateTimeline", timeline(index, durationMs, "start"));
    };
    play(0, 3000);
    // Three seconds match the 3000 ms announced for slide 0, so its time runs out and the page
    // runs story_slide_timer_end(). The page does not move on by itself; the message below asks
    // for that.
    advance(3);
    // The slide script answers the end of its time by asking for the next slide.
    post(*page, "storyShowNextSlide", nullptr);
    play(1, 2000);
    advance(2);
    // Slide 1 is the last of the two, so the same message now asks the reader for the next story.
    post(*page, "storyShowNextSlide", nullptr);

    // The full log in order. The three setup lines and the first show_slide appear once although
    // storyRenderReady was posted twice. Slide 0 is stopped before slide 1 is shown, and slide 1
    // gets no stop because leaving the story is handed to the reader.
    const std::vector<std::string> expected = {
        "document.documentElement.dir='ltr'",
        "set_sdk_client_variables('{\\\"pos\\\":\\\"1\\\"}');",
        "window.ready = 1;",
        "show_slide('<p>slide 0</p>');",
        "story_slide_start('{\"muted\": true}');",
        "story_slide_timer_end()",
        "story_slide_stop('{\"prepareForRestart\": false}');",
        "show_slide('<p>slide 1</p>');",
        "story_slide_start('{\"muted\": true}');",
        "story_slide_timer_end()",
    };
    EXPECT_EQ(platform::WebViewDriver::javaScriptLog(web), expected);
    EXPECT_EQ(reader->calls, std::vector<std::string>{"moveToStory(forward: true)"});
    EXPECT_EQ(posts.posts("ShowStory").size(), 1u) << "the story is shown once per showing";
    EXPECT_EQ(posts.posts("ShowSlide").size(), 2u);
    pump();
    // Has to stop the test when events are missing, because storyEvents[0] is read next.
    ASSERT_GE(storyEvents.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<KSVEvent::Story::ShowStory>(storyEvents[0].value));
    EXPECT_EQ(statEvents(3), (std::vector<std::string>{"view i=601 w=list f=", "open i=601 w=list f=42",
                                                        "slide i=601 si=0 d=3000 f=42"}));
}

// A slide says it started again when it resumes (a hold released, a freeze ended, the
// application back in front): the host hears of each showing of a slide once. Another slide,
// the same slide pushed again and the page shown again are new showings.
TEST_F(ScriptBridgeNavigationTest, EachShowingOfASlideIsReportedOnce) {
    startSession();
    auto page = readyPage(makeStory(storyJSON("606", 2)));
    SlidePostRecorder posts({"ShowSlide"});
    // Events reach the host only after a pump. The list is never cleared, so each call returns all
    // showings since the start of the test.
    auto shownSlides = [&] {
        pump();
        std::vector<std::int64_t> indexes;
        for (const auto& event : storyEvents) {
            if (const auto* shown = std::get_if<KSVEvent::Story::ShowSlide>(&event.value))
                indexes.push_back(shown->slideData.index);
        }
        return indexes;
    };
    auto started = [&] { post(*page, "storyStarted", nullptr); };
    started();
    ASSERT_NE(page->longPressGesture(), nullptr);
    // Empties the script list so that the comparison below sees only what the long press causes.
    newScripts(*page);
    platform::GestureDriver::longPress(page->longPressGesture(), {100, 300}, 1.0);
    EXPECT_EQ(newScripts(*page), (std::vector<std::string>{"story_slide_pause();", "story_slide_resume();"}));
    started();
    post(*page, "storyFreezeUI", "start");
    post(*page, "storyFreezeUI", "end");
    started();
    page->resumeStory();
    started();
    EXPECT_EQ(shownSlides(), std::vector<std::int64_t>{0}) << "a resumed slide is not shown anew";

    // From here three more showings are expected: slide 1 after the move, slide 1 again when it is
    // pushed anew, and slide 1 once more after the page was hidden and shown. The repeated
    // started() after the first of them adds nothing, which gives 0, 1, 1, 1.
    post(*page, "storyShowNextSlide", nullptr);
    post(*page, "storyLoaded", nullptr);
    started();
    started();
    post(*page, "storyShowSlide", 1);
    post(*page, "storyLoaded", nullptr);
    started();
    page->setIsVisible(false);
    page->setIsVisible(true);
    started();
    EXPECT_EQ(shownSlides(), (std::vector<std::int64_t>{0, 1, 1, 1}));
    EXPECT_EQ(posts.posts("ShowSlide").size(), 4u);
}

TEST_F(ScriptBridgeNavigationTest, TapZonesFollowTheLayoutDirection) {
    startSession();
    struct Case {
        bool rightToLeft;
        double x;
        bool canClickNext;
        bool visible;
        std::int64_t expectedIndex;
    };
    // Each case starts on slide 1 of 0 to 2, so a step either way can be seen. Left to right, 0.29
    // goes back to 0 and 0.3 already goes on to 2. Right to left is the mirror image: 0.69 goes on
    // and 0.7 goes back. In the last two cases the index stays 1, once because the slide forbids
    // the click and once because the page is hidden.
    const Case cases[] = {
        {false, 0.29, true, true, 0}, {false, 0.3, true, true, 2}, {true, 0.69, true, true, 2},
        {true, 0.7, true, true, 0},   {false, 0.9, false, true, 1}, {false, 0.9, true, false, 1},
    };
    auto story = makeStory(storyJSON("602", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rtl " << c.rightToLeft << " x " << c.x << " can " << c.canClickNext
                                          << " visible " << c.visible);
        // The direction is set before the page is made and belongs to the shared application, so
        // it is put back after the loop for the tests that follow.
        platform::Application::shared().setUserInterfaceLayoutDirection(
            c.rightToLeft ? platform::UserInterfaceLayoutDirection::rightToLeft
                          : platform::UserInterfaceLayoutDirection::leftToRight);
        auto page = readyPage(story);
        post(*page, "storyShowSlide", 1);
        ASSERT_EQ(page->cardIndex(), 1);
        if (!c.visible) page->setIsVisible(false);
        postJSON(*page, "storyClick", {{"canClickNext", c.canClickNext}, {"xPercent", c.x}, {"type", "x"}});
        EXPECT_EQ(page->cardIndex(), c.expectedIndex);
        page->clearView();
    }
    platform::Application::shared().setUserInterfaceLayoutDirection(platform::UserInterfaceLayoutDirection::leftToRight);
}

TEST_F(ScriptBridgeNavigationTest, SlideAndStoryMovesAndReaderRequests) {
    startSession();
    struct Case {
        const char* name;
        nlohmann::json body;
        std::int64_t expectedIndex;
        std::vector<std::string> calls;
    };
    // The story has slides 0 to 2 and each case starts on slide 1. An index below the range asks
    // for the previous story and one above it for the next, and the page's own index stays 1 in
    // both.
    const Case cases[] = {
        {"storyShowSlide", 0, 0, {}},
        {"storyShowSlide", 2, 2, {}},
        {"storyShowSlide", -1, 1, {"moveToStory(forward: false)"}},
        {"storyShowSlide", 3, 1, {"moveToStory(forward: true)"}},
        {"storyShowNextSlide", nullptr, 2, {}},
        {"storyShowNext", nullptr, 1, {"moveToStory(forward: true)"}},
        {"storyShowPrev", nullptr, 1, {"moveToStory(forward: false)"}},
        {"showSingleStory", R"({"id":77,"slide":2})", 1, {"openStory(77, 2)"}},
        {"closeStory", R"({"reason":"quiz-done"})", 1, {"closeWithButton(quiz-done)"}},
    };
    auto story = makeStory(storyJSON("603", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump());
        auto page = readyPage(story);
        post(*page, "storyShowSlide", 1);
        // Drops calls caused by the preparation, so that only the posted message is compared.
        reader->calls.clear();
        post(*page, c.name, c.body);
        EXPECT_EQ(page->cardIndex(), c.expectedIndex);
        EXPECT_EQ(reader->calls, c.calls);
        page->clearView();
    }
}

TEST_F(ScriptBridgeNavigationTest, AForbiddenVerticalSwipeMakesTheNextClickASwipeAnswer) {
    startSession();
    auto page = readyPage(makeStory(storyJSON("604", 2)));
    // Forbidding the swipe also marks one as having happened, and this mark is what diverts the
    // next click. The click uses the mark up, and "enable" clears it as well.
    post(*page, "verticalSwipeGesture", "disable");
    EXPECT_FALSE(page->isVSwipeEnabled());
    EXPECT_TRUE(page->swipeHappened());
    // Whatever it holds, the click goes to the link action, not to the tap zones.
    post(*page, "storyClick", R"({"canClickNext":true,"xPercent":0.9})");
    EXPECT_EQ(page->cardIndex(), 0);
    EXPECT_FALSE(page->swipeHappened());
    post(*page, "verticalSwipeGesture", "enable");
    EXPECT_TRUE(page->isVSwipeEnabled());
    EXPECT_FALSE(page->swipeHappened());
    // Sets the mark by a real swipe this time. Scripts run up to this point are dropped, so the
    // single resume below is the answer to emptySwipeUp.
    page->swipeUp();
    newScripts(*page);
    post(*page, "emptySwipeUp", nullptr);
    EXPECT_FALSE(page->swipeHappened());
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_resume();"});
    post(*page, "storyFreezeUI", "start");
    post(*page, "storyFreezeUI", "end");
    EXPECT_EQ(newScripts(*page), (std::vector<std::string>{"story_slide_pause();", "story_slide_resume();"}));
}

TEST_F(ScriptBridgeNavigationTest, TheSlidesErrorReportShowsTheFailureOverlayOnceAndClearsTheSlide) {
    startSession();
    // The story asks for its close button to be disabled, which gives the later check on the
    // button its meaning: the failure overrides this setting.
    auto page = readyPage(makeStory(storyJSON("605", 2, {{"disable_close", true}})));
    // "resume" is not an action the timeline knows. The message is still accepted, and its
    // showError flag brings up the overlay even though showLoader is set too.
    postJSON(*page, "updateTimeline", timeline(0, 1000, "resume", true, true));
    EXPECT_EQ(page->state(), StoryViewState::pause) << "an unknown action pauses";
    EXPECT_TRUE(page->refreshPlaceholder()->isShowing());
    EXPECT_FALSE(page->slideLoaded());
    EXPECT_FALSE(page->closeButtonView()->isHidden()) << "a failed slide can be closed";
    // Kept to compare identity: a panel built again by the second report would hold a different
    // button.
    auto closeButton = page->closeButtonView();
    postJSON(*page, "updateTimeline", timeline(0, 1000, "pause", false, true));
    EXPECT_EQ(page->closeButtonView(), closeButton) << "shown once: the panel is not rebuilt again";
    // Two error reports were posted, yet the slide is cleared only once.
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"(function(){clear_slide('0');})()"});
}
} // namespace
} // namespace kestrevane::testing
