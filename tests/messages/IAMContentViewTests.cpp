// The message content view: corners, page and first-slide loading, failure and refresh,
// visible periods, the show time, and what the tear-down leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/messages/IAMContentCreator.h"
#include "KestrevaneSDK/messages/IAMScriptBridge.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "testing/LocalBackend.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/messages/MessageViewTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

// Fixture for the content view tests. Its helpers turn what the view did into plain values: names
// of statistics requests, the number of page loads, and scripts counted by their beginning.
// Creating views, caching images and posting page messages come from the base fixture.
class IAMContentViewTest : public MessageViewTest {
protected:
    // Keeps the part of each path after its last slash, so a path ending in "/open" gives "open".
    // A path with no slash is kept whole, because npos + 1 wraps to 0. The order of the requests
    // is kept, which the pairing test relies on.
    static std::vector<std::string> eventNames(const std::vector<RecordedRequest>& requests) {
        std::vector<std::string> names;
        for (const auto& request : requests) names.push_back(request.path.substr(request.path.rfind('/') + 1));
        return names;
    }
    // The count runs over the whole life of the web view, so a test that wants the effect of one
    // step must compare it with a count taken before that step.
    static std::size_t loadCount(IAMContentView& view) { return WebViewDriver::loads(*view.webView()).size(); }
    static std::size_t count(const std::vector<std::string>& scripts, const std::string& prefix) {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test. A prefix such as "show_slide(" therefore counts the call whatever its
        // arguments are.
        for (const auto& script : scripts) n += script.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Drains the main queue after posting, so that work the observers put there has run before the
    // caller checks anything or posts the next notification.
    static void notify(const char* name) {
        platform::NotificationCenter::defaultCenter().post(name);
        platform::MainQueue::shared().runUntilIdle();
    }
};

TEST_F(IAMContentViewTest, CornersFollowTheKindAndTheDevice) {
    struct Case {
        int type;
        bool ipad;
        nlohmann::json appearance;
        bool topMask;
        double radius;
    };
    // Type 1 on a phone rounds the top corners alone through a mask, with 16 when no radius is
    // given. On an iPad the same type rounds the whole layer instead. Type 2 takes its radius from
    // the appearance, while type 3 stays at 0 although the appearance asks for 10.
    const Case cases[] = {
        {1, false, nullptr, true, 16},
        {1, false, {{"corner_radius", 24}}, true, 24},
        {1, true, nullptr, false, 16},
        {2, false, {{"corner_radius", 10}}, false, 10},
        {3, false, {{"corner_radius", 10}}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.ipad ? " iPad" : " phone"));
        // The device object is shared by the whole process, so each case sets both the idiom and
        // the model and does not depend on what the case before it left.
        platform::Device::current().setUserInterfaceIdiom(c.ipad ? platform::UserInterfaceIdiom::pad
                                                                 : platform::UserInterfaceIdiom::phone);
        platform::Device::current().setModel(c.ipad ? "iPad" : "iPhone");
        nlohmann::json fields = {{"type", c.type}};
        // A null entry leaves the key out altogether, which is how the default radius gets tested.
        if (!c.appearance.is_null()) fields["appearance"] = c.appearance;
        auto view = makeView(makeMessage(fields));
        // Layout is run by hand because no window does it here, and the mask's path has to match
        // the bounds the view has at that point.
        view->layoutSubviews();
        // The cast gives null when there is no mask, so the same pointer serves both branches. In
        // the first one it has to be asserted before use, as the checks after it dereference it.
        auto mask = std::dynamic_pointer_cast<platform::ShapeLayer>(view->layer()->mask());
        if (c.topMask) {
            ASSERT_TRUE(mask && mask->path);
            EXPECT_EQ(mask->path->corners, platform::RectCorner::topLeft | platform::RectCorner::topRight);
            EXPECT_EQ(mask->path->cornerRadii.width, c.radius);
            EXPECT_EQ(mask->path->rect, view->bounds());
        } else {
            EXPECT_FALSE(mask);
            EXPECT_EQ(view->layer()->cornerRadius(), c.radius);
            EXPECT_TRUE(view->layer()->masksToBounds());
        }
        view->tearDown();
    }
}

TEST_F(IAMContentViewTest, BackgroundFollowsTheAppearance) {
    const nlohmann::json gradient = {{"angle", 90}, {"color_step_list", {{{"color", "#FF0000"}, {"position", 0}}}}};
    struct Case {
        nlohmann::json appearance;
        platform::Color expected;
    };
    // No appearance gives white. A solid colour shows at alpha 1 and is dropped for clear at alpha
    // 0. When a gradient is present as well, the background is clear even though the solid colour
    // has alpha 1.
    const Case cases[] = {
        {nullptr, platform::Color::white()},
        {{{"background", {{"alpha", 1}, {"solid", "#00FF00"}}}}, UIColor::colorWithRGBA("#00FF00")},
        {{{"background", {{"alpha", 0}, {"solid", "#00FF00"}}}}, platform::Color::clear()},
        {{{"background", {{"alpha", 1}, {"solid", "#00FF00"}, {"linear_gradient", gradient}}}},
         platform::Color::clear()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appearance.dump());
        // Starts as an empty object, since a default json value is null and the case without an
        // appearance adds no key that would turn it into an object.
        nlohmann::json fields = nlohmann::json::object();
        if (!c.appearance.is_null()) fields["appearance"] = c.appearance;
        auto view = makeView(makeMessage(fields));
        EXPECT_EQ(view->backgroundColor(), c.expected);
        view->tearDown();
    }
}

// The page loads once, from whichever of creation, the assets' state and the content event
// first finds it ready.
TEST_F(IAMContentViewTest, PageLoadsOnceWhicheverEventFindsItReady) {
    StoryAssetsManagerTestAccess::resetShared();  // idle: not complete
    auto message = makeMessage();
    auto view = makeView(message);
    EXPECT_EQ(loadCount(*view), 0u) << "shared assets are not complete";
    // The content event carries the right message id, yet it must not load the page while the
    // shared assets are incomplete. Both conditions have to hold.
    view->storyContentComplete("17");
    EXPECT_EQ(loadCount(*view), 0u);

    view->assetsManagerUpdate(StoryAssetsState::complete);
    ASSERT_EQ(loadCount(*view), 1u);
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).front().request.url.lastPathComponent(), "iam_17_3.html");
    // Both triggers come again after the load. The count of loads and the single log line below
    // have to agree that neither started a second one.
    view->storyContentComplete("17");
    view->assetsManagerUpdate(StoryAssetsState::complete);
    EXPECT_EQ(loadCount(*view), 1u);
    auto lines = logger->messageLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LoadFileURL (id: 17)"), 1);
    view->tearDown();
}

// The first slide goes once: from "storyRenderReady" when its image is cached by then, else
// from the content cache's "start" event.
TEST_F(IAMContentViewTest, FirstSlideGoesOnceWhicheverEventIsLast) {
    for (bool cachedFirst : {false, true}) {
        SCOPED_TRACE(cachedFirst ? "image cached before the page is ready" : "image cached after");
        auto message = makeMessage({}, cachedFirst);
        auto view = makeView(message);
        view->startCacheComplete("17");  // before the page is ready: nothing
        EXPECT_EQ(count(newScripts(*view), "show_slide("), 0u);
        // The options are set before the page reports ready, because that report is what makes the
        // view send them as client variables.
        Kestrevane::shared().setLocalOptions({{"pos", "top"}});
        post(*view, "storyRenderReady", nullptr);
        auto scripts = newScripts(*view);
        // The options travel as JSON inside a single-quoted script string, so each double quote in
        // them reaches the page with a backslash before it.
        EXPECT_EQ(count(scripts, "set_sdk_client_variables('{\\\"pos\\\":\\\"top\\\"}');"), 1u);
        // With the image already cached, the slide goes out in the same batch as the client
        // variables. Otherwise the page gets the variables now and the slide has to wait for the
        // cache event.
        EXPECT_EQ(count(scripts, "show_slide("), cachedFirst ? 1u : 0u);
        if (!cachedFirst) {
            cacheImage(*message);
            // The image is in the cache by now, so only the foreign message id can hold the slide
            // back.
            view->startCacheComplete("other");
            EXPECT_TRUE(newScripts(*view).empty());
            view->startCacheComplete("17");
            scripts = newScripts(*view);
            ASSERT_EQ(count(scripts, "show_slide("), 1u);
        }
        EXPECT_EQ(message->slides().front().html.find("{{img}}"), std::string::npos)
            << "the slide names its cached file";
        post(*view, "storyRenderReady", nullptr);
        view->startCacheComplete("17");
        EXPECT_TRUE(newScripts(*view).empty()) << "client variables and slide only once";
        view->tearDown();
        // The options live in the shared entry object and would otherwise carry over into the next
        // pass and into later tests.
        Kestrevane::shared().setLocalOptions({});
    }
}

TEST_F(IAMContentViewTest, FailuresShowTheRefreshOverlayAndRefreshRetries) {
    struct Case {
        const char* what;
        std::function<void(IAMContentView&)> fail;
        const char* text;
    };
    // Each row is one route by which a failure reaches the view, with the exact text the host must
    // hear. A failed shared asset reports the same text whether it comes as a state change or from
    // serving the asset.
    const Case cases[] = {
        {"content", [](IAMContentView& v) { v.storyCacheFailure("17"); }, "IAM cache Failure"},
        {"card", [](IAMContentView& v) { v.cardCacheFailure("17", 0); }, "IAM card cache Failure"},
        {"assets", [](IAMContentView& v) { v.assetsManagerUpdate(StoryAssetsState::failure); },
         "IAM AssetsManager Failure"},
        {"asset served", [](IAMContentView& v) { v.storyAssetFailure(); }, "IAM AssetsManager Failure"},
        {"page load",
         [](IAMContentView& v) {
             WebViewDriver::failNavigation(*v.webView(), platform::WebError::bridged("NSURLErrorDomain", -1100, "no file"));
             // The navigation failure is injected through the web view and not by calling the
             // view, so the queue is drained to let it arrive before the checks.
             platform::MainQueue::shared().runUntilIdle();
         },
         "IAM page load Failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader outlives each case, so its record is emptied. Otherwise the "retry" of an
        // earlier case would break the exact comparison further down.
        reader->calls.clear();
        auto view = makeView(makeMessage());
        std::vector<std::string> failures;
        view->IAMRenderFailure = [&](const std::string& text) { failures.push_back(text); };
        ASSERT_TRUE(view->placeholder()->isShowing());
        c.fail(*view);
        EXPECT_EQ(failures, std::vector<std::string>{c.text});
        EXPECT_FALSE(view->placeholder()->isShowing());
        EXPECT_TRUE(view->refreshPlaceholder()->isShowing());

        view->storyCacheFailure("other");
        EXPECT_EQ(failures.size(), 1u) << "another message's failure is ignored";

        const auto loadsBefore = loadCount(*view);
        view->refreshButtonView()->sendActions(platform::ControlEvent::touchUpInside);
        EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
        EXPECT_TRUE(view->placeholder()->isShowing());
        EXPECT_EQ(reader->calls, std::vector<std::string>{"retry"}) << "the content is fetched again";
        // Only the page load case has lost its page, so only there does refresh load it again: one
        // load before becomes two. In the other cases the count must stay as it was, while the
        // content is still fetched again.
        const auto expectedLoads = std::string(c.what) == "page load" ? loadsBefore + 1 : loadsBefore;
        EXPECT_EQ(loadCount(*view), expectedLoads) << "a failed page is loaded again, one under way is not";

        // Plays the page's side of a successful retry. Once it reports the slide loaded, neither
        // the loading placeholder nor the refresh overlay may remain.
        post(*view, "storyRenderReady", nullptr);
        post(*view, "storyLoaded", nullptr);
        EXPECT_FALSE(view->placeholder()->isShowing());
        EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
        view->tearDown();
    }
}

// Refresh after the page loaded but its slide did not: the slide is sent again.
TEST_F(IAMContentViewTest, RefreshSendsTheSlideThatNeverLoaded) {
    auto message = makeMessage({}, false);
    auto view = makeView(message);
    post(*view, "storyRenderReady", nullptr);
    view->cardCacheFailure("17", 0);
    // Reading the scripts also uses them up. The result is dropped so that the count after the
    // refresh sees only what the refresh sent.
    newScripts(*view);
    // The image is cached without any cache event, so the refresh is the only thing left that can
    // send the slide.
    cacheImage(*message);
    view->refreshButtonView()->sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(count(newScripts(*view), "show_slide("), 1u);
    view->tearDown();
}

// "open" and "close" pair up only while the message is on screen: a view rendered off screen,
// in the background or covered by a reader sends nothing.
TEST_F(IAMContentViewTest, VisiblePeriodsPairOnlyOnScreen) {
    auto view = loadedView(makeMessage());
    // The view is loaded but not yet opened, so leaving and returning to the foreground here must
    // add neither an "open" nor a "close" to the list checked at the end.
    notify(platform::Application::willResignActiveNotification);
    notify(platform::Application::didBecomeActiveNotification);

    view->messageOpened();
    // A second call within a running period must not start another one.
    view->messageOpened();
    // These 2.5 seconds are the length of the first period and come back as "2500" in its "close",
    // so the duration is sent in milliseconds.
    platform::MainQueue::shared().advance(2.5);
    notify(platform::Application::willResignActiveNotification);
    // The first notification ended the period, so this one finds nothing to close.
    notify(platform::Application::willResignActiveNotification);
    view->setControllerShowing(true);
    notify(platform::Application::didBecomeActiveNotification);  // covered: no open
    // Uncovering the view and asking for the open statistic together may yield one "open", not
    // two. The tear-down then closes that period, and the second tear-down adds nothing.
    view->setControllerShowing(false);
    view->sendOpenStatistic();
    view->tearDown();
    view->tearDown();

    ASSERT_TRUE(waitForStatistics(4));
    platform::MainQueue::shared().runUntilIdle();
    auto requests = statisticRequests();
    EXPECT_EQ(eventNames(requests), (std::vector<std::string>{"open", "close", "open", "close"}));
    // Asserted, not expected, because the lines below index up to the fourth request.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].queryValue("ei"), view->iterationID()) << "the first open's event id is the iteration id";
    EXPECT_EQ(requests[1].queryValue("d"), "2500");
    EXPECT_EQ(requests[1].queryValue("ii"), view->iterationID());
    EXPECT_NE(requests[2].queryValue("ei"), view->iterationID());
    EXPECT_NE(requests[1].queryValue("ei"), requests[3].queryValue("ei"));
    // The clock is not advanced between the second "open" and the tear-down, so the second period
    // lasts 0.
    EXPECT_EQ(requests[3].queryValue("d"), "0");
}

TEST_F(IAMContentViewTest, TearDownWithoutOpenSendsNoClose) {
    auto view = loadedView(makeMessage());
    view->tearDown();
    // Gives a delayed or queued "close" the chance to go out before the list is found empty.
    platform::MainQueue::shared().advance(1);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(statisticRequests().empty());
}

// The show time (and with it a once-only message's single show) is used only once the slide
// has loaded on screen.
TEST_F(IAMContentViewTest, ShowTimeIsRecordedOnceTheLoadedSlideIsOnScreen) {
    for (bool openedFirst : {false, true}) {
        SCOPED_TRACE(openedFirst ? "opened, then loaded" : "loaded off screen, then opened");
        // Removes the stored show times, since the first pass ends with message 17 marked as
        // shown. Without this the second pass would find it shown whether or not the view had
        // recorded it.
        platform::UserDefaults::standard().removeObject(std::string(LocalDataManager::keyPrefix) + "IAM_user-1");
        auto view = makeView(makeMessage());
        std::size_t renders = 0;
        view->IAMRenderReady = [&] { ++renders; };
        if (openedFirst) view->messageOpened();
        post(*view, "storyRenderReady", nullptr);
        post(*view, "storyLoaded", nullptr);
        EXPECT_EQ(renders, 1u);
        // Loading records the show time only when the view was opened before. In the other order
        // the message still counts as not shown here, and the later messageOpened call records it.
        EXPECT_EQ(LocalDataManager::shared().hasShownMessage("17"), openedFirst);
        EXPECT_EQ(newScripts(*view).back(), "story_slide_start('{\"muted\": false}');");
        if (!openedFirst) view->messageOpened();
        EXPECT_TRUE(LocalDataManager::shared().hasShownMessage("17"));
        view->tearDown();
    }
}

TEST_F(IAMContentViewTest, SwipeUpReachesOnlyALoadedPage) {
    auto view = makeView(makeMessage());
    // Before the page has loaded, a swipe must neither run a script nor set the flag, so it leaves
    // no trace to act on later.
    view->handleSwipeUp();
    EXPECT_TRUE(newScripts(*view).empty());
    EXPECT_FALSE(view->swipeHappened());
    post(*view, "storyRenderReady", nullptr);
    post(*view, "storyLoaded", nullptr);
    newScripts(*view);
    // Interaction is switched off first to show that a swipe on a loaded page switches it back on.
    view->setUserInteractionEnabled(false);
    view->handleSwipeUp();
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{"story_slide_swipe_up();"});
    EXPECT_TRUE(view->swipeHappened());
    EXPECT_TRUE(view->isUserInteractionEnabled());
    // The page answers that the swipe led nowhere, which takes the flag back.
    post(*view, "emptySwipeUp", nullptr);
    EXPECT_FALSE(view->swipeHappened());
    view->tearDown();
}

TEST_F(IAMContentViewTest, TearDownLeavesNoHandlerOrDelegate) {
    auto view = loadedView(makeMessage());
    std::weak_ptr<IAMContentView> weak = view;
    view->tearDown();
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{"story_slide_stop();"});
    // Holding the controller past the release of the view also shows, at the end of the test, that
    // the controller does not keep the view alive.
    auto controller = view->webView()->configuration().userContentController();
    EXPECT_TRUE(controller->handlerNames().empty());
    EXPECT_EQ(view->delegate(), nullptr);
    EXPECT_EQ(view->webView()->navigationDelegate(), nullptr);
    EXPECT_EQ(view->webView()->superview(), view) << "the web view stays in place";
    // A page message sent after the tear-down has no handler left to take it, so the reader must
    // not hear of a close.
    post(*view, "closeStory", nlohmann::json({{"reason", "x"}}).dump());
    EXPECT_TRUE(reader->calls.empty());
    view.reset();
    EXPECT_TRUE(weak.expired()) << "nothing the view handed out keeps it alive";
}

// The tear-down, and freeing the view, stop the page's video reads under way: their answers
// never reach the page, which the view no longer serves.
TEST_F(IAMContentViewTest, TearDownAndReleaseStopTheVideoReadsUnderWay) {
    // Each case has its own movie, so the second does not find ranges the first one left in the
    // media cache.
    const struct {
        const char* label;
        std::string movie;
        bool release;
    } cases[] = {
        {"tear-down", "movie-a.mp4", false},
        {"the view freed", "movie-b.mp4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        backend().route("GET", "/media/" + c.movie, BackendAnswer::bytes(std::string(4096, 'm'), "video/mp4").withByteRanges());
        // The start of the movie is in the media cache, so the page may ask for any range of it.
        Resource first;
        first.url = backend().url("/media/" + c.movie).absoluteString();
        first.fileName = c.movie;
        first.contentType = "video/mp4";
        first.startRange = 0;
        first.endRange = 1023;
        std::atomic<bool> cached{false};
        FFCacheManager::shared().loadData(first, [&](FFCacheResult) { cached = true; });
        // Waits for two things: the completion, and an entry for the movie that lists at least one
        // range. The check for the entry is made only after the completion has run.
        ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
            [&] {
                if (!cached) return false;
                for (const auto& entry : FFCacheManager::shared().stack())
                    if (entry.key == c.movie && !entry.ranges.empty()) return true;
                return false;
            },
            10));

        // The message's slide lists the movie: its page may play it.
        auto message = makeMessage();
        auto listed = std::make_shared<Resource>();
        listed->purpose = PurposeType::vod;
        listed->fileName = c.movie;
        message->slides().front().resources.push_back(listed);
        auto view = loadedView(message);
        // The web view and its scheme handler are held here on purpose, so that both can still be
        // inspected after the view itself has been freed.
        auto web = view->webView();
        auto videos = std::dynamic_pointer_cast<VODAssetsSchemeHandler>(
            web->configuration().urlSchemeHandler(VODAssetsSchemeHandler::scheme));
        ASSERT_TRUE(videos);
        // Answers are held only from here on. Holding them earlier would have stalled the load
        // that puts the start of the movie into the cache.
        backend().holdAnswers();
        const auto before = backend().requestCount();
        platform::URLRequest request(*platform::URL::make("vod-asset://" + c.movie));
        // These ten bytes lie inside the 4096-byte movie but beyond the cached 0 to 1023, so the
        // read cannot be answered from the cache and has to wait on the held network request.
        request.setValue("bytes=3000-3009", "Range");
        auto task = WebViewDriver::startSchemeRequest(*web, request);
        ASSERT_TRUE(task);
        ASSERT_TRUE(backend().waitForRequests(before + 1)) << "the read waits for the network";
        EXPECT_EQ(videos->taskOperations().size(), 1u);

        if (c.release) {
            std::weak_ptr<IAMContentView> weak = view;
            // This drops the test's only strong reference. The view must go at once, although a
            // read is under way and the web view is still held.
            view.reset();
            ASSERT_TRUE(weak.expired());
        } else {
            view->tearDown();
        }
        // Checked before the answers are released, so the read was stopped by the tear-down or the
        // release and did not simply finish.
        EXPECT_TRUE(videos->taskOperations().empty());
        // Lets the late answer come in and everything settle. Only then does a task that is still
        // merely started, with no response, prove that nothing reached the page.
        backend().releaseAnswers();
        const auto outcome = platform::QueueDriver::settle();
        EXPECT_TRUE(outcome.settled) << outcome.describe();
        EXPECT_EQ(task->answer().state, platform::URLSchemeTask::State::started) << "never answered";
        EXPECT_FALSE(task->answer().response);
        EXPECT_TRUE(WebViewDriver::schemeTaskViolations(*web).empty());
    }
}

TEST_F(IAMContentViewTest, FactoryPinsTheViewToTheTopOfItsContainer) {
    auto container = platform::View::create(platform::Rect(0, 0, 375, 812));
    auto view = IAMContentCreator::makeContentView(container, makeMessage(), platform::Rect(0, 0, 200, 300));
    container->layoutIfNeeded();
    // The requested width of 200 gives way to the container's 375, while the requested height of
    // 300 is kept. The web view fills the same area.
    EXPECT_EQ(view->frame(), platform::Rect(0, 0, 375, 300));
    EXPECT_EQ(view->superview(), container);
    EXPECT_EQ(view->webView()->frame(), platform::Rect(0, 0, 375, 300));
    view->tearDown();
}

} // namespace
} // namespace kestrevane::testing
