// The panels of a slide page: where the top panel and the web view's place sit, which buttons
// the bottom bar offers, what like, dislike, favourite, share and sound send and report, and
// that every button becomes usable again whatever its request did.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/StackView.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/UIDevice.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/foundation/DecimalCommaLocale.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

// A touch reaches a button only while it takes touches.
void tap(const std::shared_ptr<CustomIconButton>& button) {
    // A fatal failure in a helper leaves the helper, not the test, so a missing button is reported
    // here and the test goes on.
    ASSERT_TRUE(button);
    // The check stands in for the toolkit's hit testing: a tap on a button still waiting for its
    // answer does nothing, which the screenshot test with its two taps in a row relies on.
    if (button->isUserInteractionEnabled()) button->sendActions(platform::ControlEvent::touchUpInside);
}

class PanelTest : public SlidePageTest {};

TEST_F(PanelTest, ButtonsFollowTheUserThePanelSettingsTheStoryAndItsSound) {
    // Height of the bottom area when the page has no bar: 30 on a fullscreen phone, otherwise 0.
    // With a bar it is 40.
    const double bare = UIDevice::computeFullscreenPhone() ? 30 : 0;
    struct Case {
        const char* what;
        bool anonymous;
        std::optional<PanelSettings> panel;
        nlohmann::json flags;
        std::vector<std::string> left;
        std::vector<std::string> right;
        double bottom;
    };
    const nlohmann::json all = {{"like_functional", true}, {"favorite_functional", true}, {"share_functional", true}};
    auto withAudio = all;
    withAudio["has_audio"] = true;
    // PanelSettings lists like, favourite and share in that order, and a button needs both its
    // setting and the story's flag. Sound depends on has_audio alone and shows without settings.
    // The height does not follow from the buttons: the third case has none and still expects 40,
    // while the last one, anonymous with share not offered, expects the bare height.
    const std::vector<Case> cases = {
        {"everything allowed", false, PanelSettings{true, true, true}, all, {"like", "dislike", "favorite"}, {"share"}, 40},
        {"anonymous: share and sound only", true, PanelSettings{true, true, true}, withAudio, {}, {"sound", "share"}, 40},
        {"like allowed, the story offers only favourites", false, PanelSettings{true, false, false},
         {{"favorite_functional", true}}, {}, {}, 40},
        {"no panel settings", false, std::nullopt, all, {}, {}, bare},
        {"no panel settings, sound", false, std::nullopt, {{"has_audio", true}}, {}, {"sound"}, 40},
        {"anonymous, share not offered", true, PanelSettings{true, true, true},
         {{"like_functional", true}, {"favorite_functional", true}}, {}, {}, bare},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the page is built, and put back at the end of the round because entry()
        // outlives the page. The checks between are EXPECTs, which do not leave the loop, so the
        // reset is reached.
        entry().isAnonymous = c.anonymous;
        auto page = makePage(makeStory(storyJSON("101", 2, c.flags)), c.panel);
        // Recognises a button by identity; a view that is none of the five becomes "?" and so
        // fails the comparison instead of passing unseen.
        auto name = [&](const std::shared_ptr<platform::View>& view) -> std::string {
            if (view == page->likeButtonView()) return "like";
            if (view == page->dislikeButtonView()) return "dislike";
            if (view == page->favoriteButtonView()) return "favorite";
            if (view == page->shareButtonView()) return "share";
            if (view == page->soundButtonView()) return "sound";
            return "?";
        };
        std::vector<std::string> left;
        std::vector<std::string> right;
        // The two stacks, read through any button's superview, in arrangement order.
        std::shared_ptr<platform::StackView> leftStack;
        std::shared_ptr<platform::StackView> rightStack;
        // A case without like and favourite leaves the left stack null and its list empty, which
        // is what the empty expectation stands for; share and sound do the same for the right.
        for (const auto& button : {page->likeButtonView(), page->favoriteButtonView()})
            if (button) leftStack = std::dynamic_pointer_cast<platform::StackView>(button->superview());
        for (const auto& button : {page->shareButtonView(), page->soundButtonView()})
            if (button) rightStack = std::dynamic_pointer_cast<platform::StackView>(button->superview());
        if (leftStack)
            for (const auto& view : leftStack->arrangedSubviews()) left.push_back(name(view));
        if (rightStack)
            for (const auto& view : rightStack->arrangedSubviews()) right.push_back(name(view));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(page->bottomHeight(), c.bottom);
        entry().isAnonymous = false;
    }
}

// The top panel as a page lays it out: the timers row and the close button where the page's
// construction kit puts them, also once a failure has rebuilt the panel with its close button
// shown on a story that disables closing.
TEST_F(PanelTest, TheTopPanelSitsInThePageWhereTheConstructionKitPutsIt) {
    using platform::Rect;
    struct Case {
        const char* what;
        ClosePosition position;
        bool closeDisabled;
        bool failed;
        Rect timers;
        std::optional<Rect> close; // nothing: hidden
    };
    // The row and the button share the span from x 8 to 382 with a gap of 4: at the right 8 + 340
    // = 348, then 352 to 382; at the left 8 to 38, then 42 to 382. The row's y of 14 centres its
    // height of 18 on the button's 30 (14 + 9 = 8 + 15). Under the row the button starts at 8 + 18
    // + 4 = 30, and without a button beside it the row takes the full 374.
    const Case cases[] = {
        {"close at the top right", ClosePosition::right, false, false, Rect(8, 14, 340, 18), Rect(352, 8, 30, 30)},
        {"close at the top left", ClosePosition::left, false, false, Rect(42, 14, 340, 18), Rect(8, 8, 30, 30)},
        {"close under the row's left end", ClosePosition::bottomLeft, false, false, Rect(8, 8, 374, 18),
         Rect(8, 30, 30, 30)},
        {"closing disabled", ClosePosition::right, true, false, Rect(8, 8, 374, 18), std::nullopt},
        {"closing disabled, the story failed", ClosePosition::right, true, true, Rect(8, 14, 340, 18),
         Rect(352, 8, 30, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry().closeButtonPosition = c.position;
        auto page = makePage(makeStory(storyJSON("101", 3, {{"disable_close", c.closeDisabled}})));
        // The failure comes before the layout pass, so the frames below are those of the rebuilt
        // panel.
        if (c.failed) page->storyCacheFailure("101");
        page->layoutIfNeeded();
        EXPECT_EQ(page->timersView()->frame(), c.timers);
        EXPECT_EQ(page->closeButtonView()->isHidden(), !c.close);
        if (c.close) {
            EXPECT_EQ(page->closeButtonView()->frame(), *c.close);
        }
        page->clearView();
    }
}

// The place of the web view (where the overlays stand) follows the web view's own rule
// exactly: safe areas with fractions, and a process whose locale writes numbers with a comma.
TEST_F(PanelTest, TheOverlaysStandExactlyOverTheWebViewWhateverTheLocale) {
    // Top and bottom insets. The fraction of the top one shows a loss on the way through text:
    // read under a decimal-comma locale, "47.333" would stop at 47.
    window->setSafeAreaInsets({47.333333333333336, 0, 34, 0});
    for (bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "decimal comma" : "decimal point");
        // Declared ahead of the page, so it is destroyed after it and the page lives wholly under
        // one locale. The decimal-point round runs first and is therefore checked even where the
        // skip ends the test.
        std::optional<DecimalCommaLocale> locale;
        if (comma) locale.emplace();
        if (locale && !locale->active()) GTEST_SKIP() << "no decimal-comma locale can be had here";
        auto page = makePage(makeStory(storyJSON("101", 2)));
        page->layoutIfNeeded();
        ASSERT_TRUE(page->webView());
        // Both rectangles are converted to the page's coordinates, as their own are relative to
        // different views. With a bottom height of 30 the lower edge is 844 - 34 - 30 = 780.
        const auto area = page->webViewArea()->convert(page->webViewArea()->bounds(), page.get());
        EXPECT_DOUBLE_EQ(area.minY(), 47.333333333333336);
        EXPECT_DOUBLE_EQ(area.maxY(), 844 - 34 - page->bottomHeight());
        EXPECT_EQ(area, page->webView()->convert(page->webView()->bounds(), page.get()));
        page->clearView();
    }
}

TEST_F(PanelTest, LikeAndDislikeSendTheirValueReportAndCountOnlyANewChoice) {
    startSession();
    api.route("POST", RouteMatch::prefix("/v2/story-like/"), BackendAnswer::json({{"status", "ok"}}));
    struct Case {
        std::int64_t likes;
        bool likeButton;
        std::int64_t sent;
        const char* notification;
        bool value;
        std::optional<std::string> event;
    };
    // Tapping the choice already made clears it: the request sends 0, the notification carries
    // false and no event is counted. A new choice sends 1 for like or -1 for dislike and carries
    // true.
    const std::vector<Case> cases = {
        {0, true, 1, NotificationNames::LikeStory, true, "like"},
        {1, true, 0, NotificationNames::LikeStory, false, std::nullopt},
        {1, false, -1, NotificationNames::DislikeStory, true, "dislike"},
        {-1, false, 0, NotificationNames::DislikeStory, false, std::nullopt},
    };
    // Total over the cases so far, since the log is not emptied between them; the two new choices
    // bring it to 2.
    std::size_t events = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "likes " << c.likes << (c.likeButton ? " like" : " dislike"));
        auto json = storyJSON("101", 2, {{"like_functional", true}, {"like", c.likes}});
        auto page = makePage(makeStory(json), PanelSettings{true, false, false});
        SlidePostRecorder posts({c.notification});
        std::vector<KSVEvent::Story> hostEvents;
        entry().storiesEvent = [&](const KSVEvent::Story& event) { hostEvents.push_back(event); };
        const auto likesBefore = api.requests("POST", RouteMatch::prefix("/v2/story-like/")).size();

        tap(c.likeButton ? page->likeButtonView() : page->dislikeButtonView());
        // Both buttons are blocked although one was tapped: a second choice must not overtake the
        // request on its way.
        EXPECT_FALSE(page->likeButtonView()->isUserInteractionEnabled());
        EXPECT_FALSE(page->dislikeButtonView()->isUserInteractionEnabled());
        ASSERT_EQ(posts.posts(c.notification).size(), 1u);
        EXPECT_EQ(platform::userInfoValue<bool>(posts.posts(c.notification)[0].userInfo, "value"), c.value);
        EXPECT_TRUE(hostEvents.empty()) << "the host hears of it on a later turn";

        ASSERT_TRUE(waitFor([&] { return page->likeButtonView()->isUserInteractionEnabled(); }));
        EXPECT_TRUE(page->dislikeButtonView()->isUserInteractionEnabled());
        auto sent = api.requests("POST", RouteMatch::prefix("/v2/story-like/"));
        ASSERT_EQ(sent.size(), likesBefore + 1);
        EXPECT_EQ(kestrevane::platform::JSONReader::parse(sent.back().body), (nlohmann::json{{"value", c.sent}}));
        ASSERT_EQ(hostEvents.size(), 1u);
        if (c.event) {
            ++events;
            auto all = statEvents(events);
            ASSERT_EQ(all.size(), events);
            EXPECT_EQ(all.back(), *c.event + " i=101 si=0 f=42");
        }
        page->clearView();
    }
    EXPECT_EQ(statEventsNow().size(), events) << "clearing a choice counts nothing";
}

TEST_F(PanelTest, OfflineRequestsStillGiveTheButtonsBack) {
    startSession();
    auto page = makePage(makeStory(storyJSON("101", 2, {{"like_functional", true}, {"favorite_functional", true}})),
                         PanelSettings{true, true, false});
    // Cut off after the session has started and the page stands, so what fails is the buttons'
    // requests and not the start.
    platform::SettableReachabilityMonitor::latest()->setConnection(
        platform::ReachabilityMonitor::Connection::unavailable);
    pump();
    tap(page->likeButtonView());
    tap(page->favoriteButtonView());
    pump();
    EXPECT_TRUE(page->likeButtonView()->isUserInteractionEnabled());
    EXPECT_TRUE(page->dislikeButtonView()->isUserInteractionEnabled());
    EXPECT_TRUE(page->favoriteButtonView()->isUserInteractionEnabled());
    EXPECT_EQ(page->currentStory()->likes, 0) << "nothing changed";
}

TEST_F(PanelTest, FavouritingCountsAddingOnlyAndTellsTheHostAtOnce) {
    startSession();
    api.route("POST", RouteMatch::prefix("/v2/story-favorite/"), BackendAnswer::json({{"status", "ok"}}));
    api.route("DELETE", RouteMatch::prefix("/v2/story-favorite/"), BackendAnswer::json({{"status", "ok"}}));
    auto page = makePage(makeStory(storyJSON("101", 2, {{"favorite_functional", true}})), PanelSettings{false, true, false});
    std::vector<bool> values;
    entry().storiesEvent = [&](const KSVEvent::Story& event) {
        if (auto* favorite = std::get_if<KSVEvent::Story::FavoriteStory>(&event.value)) values.push_back(favorite->value);
    };
    tap(page->favoriteButtonView());
    EXPECT_EQ(values, std::vector<bool>{true}) << "reported during the touch";
    ASSERT_TRUE(waitFor([&] { return page->currentStory()->favorite; }));
    EXPECT_TRUE(page->favoriteButtonView()->isSelected()) << "the story update selected the button";
    // The second tap would be dropped on a button still waiting, and the removal below would never
    // come.
    ASSERT_TRUE(waitFor([&] { return page->favoriteButtonView()->isUserInteractionEnabled(); }));
    tap(page->favoriteButtonView());
    ASSERT_TRUE(waitFor([&] { return !page->currentStory()->favorite; }));
    EXPECT_EQ(values, (std::vector<bool>{true, false}));
    EXPECT_EQ(statEvents(1), std::vector<std::string>{"favorite i=101 si=0 f=42"});
}

TEST_F(PanelTest, ShareThroughTheServiceHandsTheContentToTheReader) {
    startSession();
    // GET and POST both answer, so the test does not depend on which one the request uses.
    api.route("GET", RouteMatch::prefix("/v2/story-share/"), BackendAnswer::json({{"url", "https://example.com/s/101"}}));
    api.route("POST", RouteMatch::prefix("/v2/story-share/"), BackendAnswer::json({{"url", "https://example.com/s/101"}}));
    auto page = makePage(makeStory(storyJSON("101", 2, {{"share_functional", true}})), PanelSettings{false, false, true});
    tap(page->shareButtonView());
    EXPECT_FALSE(page->shareButtonView()->isUserInteractionEnabled());
    ASSERT_TRUE(waitFor([&] { return !reader->calls.empty(); }));
    EXPECT_EQ(reader->calls, std::vector<std::string>{"share({\"url\":\"https://example.com/s/101\"}, fromSlide: false)"});
    EXPECT_EQ(reader->shareAnchor, page->shareButtonView());
    EXPECT_TRUE(page->shareButtonView()->isUserInteractionEnabled());
    // The same event has m=0 here and m=1 when a slide makes the screenshot, as in the next test.
    EXPECT_EQ(statEvents(1), std::vector<std::string>{"share i=101 si=0 m=0 f=42"});
}

TEST_F(PanelTest, ScreenshotShareAsksTheLoadedSlideAndCountsOnlyThen) {
    startSession();
    auto json = storyJSON("101", 2, {{"share_functional", true}});
    // Both slides need the flag: the share is asked once of slide 0 and, after the move, once of
    // slide 1.
    json["slides"][0]["screenshot_share"] = true;
    json["slides"][1]["screenshot_share"] = true;
    auto page = makePage(makeStory(json), PanelSettings{false, false, true});
    finishLayout(*page);

    tap(page->shareButtonView());
    EXPECT_TRUE(page->shareButtonView()->isUserInteractionEnabled()) << "slide not loaded: nothing to share";
    slideLoadedAnswer(*page);
    newScripts(*page);
    // The first tap blocks the button, so the second adds neither a script nor an event.
    tap(page->shareButtonView());
    tap(page->shareButtonView());
    auto sent = newScripts(*page);
    ASSERT_EQ(sent.size(), 1u) << "the button waits for the slide's answer";
    // Matches the beginning alone, as the id that follows changes from one request to the next.
    EXPECT_TRUE(sent[0].rfind("share_slide_screenshot('", 0) == 0);
    EXPECT_FALSE(page->shareButtonView()->isUserInteractionEnabled());
    page->showNextSlide(0, false);
    EXPECT_TRUE(page->shareButtonView()->isUserInteractionEnabled()) << "the slide it was asked of is gone";
    tap(page->shareButtonView());
    auto again = newScripts(*page);
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again.back(), sent[0]) << "a fresh id each time";
    // Two events for four taps: the one before loading and the repeated one count nothing, and the
    // move was made without statistics.
    EXPECT_EQ(statEvents(2), (std::vector<std::string>{"share i=101 si=0 m=1 f=42", "share i=101 si=1 m=1 f=42"}));
}

TEST_F(PanelTest, TheSoundButtonPostsOneUpdateThatEveryPageFollows) {
    // The sound state belongs to entry() and not to a page, so the test fixes where it starts.
    entry().setMuted(false);
    SlidePostRecorder posts({NotificationNames::soundUpdate});
    auto first = makePage(makeStory(storyJSON("101", 2, {{"has_audio", true}})));
    auto second = makePage(makeStory(storyJSON("102", 2, {{"has_audio", true}})));
    finishLayout(*first);
    slideLoadedAnswer(*first);
    // Just the first page is loaded and shown. Both pages update their buttons on the
    // notification, but a script is expected from the visible one alone.
    first->setIsVisible(true);
    newScripts(*first);
    newScripts(*second);

    tap(first->soundButtonView());
    EXPECT_EQ(posts.posts(NotificationNames::soundUpdate).size(), 1u);
    EXPECT_TRUE(entry().muted());
    EXPECT_TRUE(first->soundButtonView()->isSelected());
    EXPECT_TRUE(second->soundButtonView()->isSelected());
    EXPECT_EQ(newScripts(*first), std::vector<std::string>{"story_slide_disable_audio()"});
    EXPECT_EQ(newScripts(*second), std::vector<std::string>{}) << "not visible";

    // Tapped on the page that is not visible: the shared state flips back and the visible page is
    // the one to send the script.
    tap(second->soundButtonView());
    EXPECT_FALSE(entry().muted());
    EXPECT_EQ(newScripts(*first), std::vector<std::string>{"story_slide_enable_audio()"});
}

} // namespace
} // namespace kestrevane::testing
