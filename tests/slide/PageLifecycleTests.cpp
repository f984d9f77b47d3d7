// A slide page from construction to teardown: when it loads its layout document (and makes
// its web view), which slide goes in and when, moves between slides and stories, visibility,
// the loading and failure overlays with the failure timer, the counters, and what teardown
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/slide/GoodsTestSupport.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

// These are the exact texts expected in the web view's script log when slide 0, 1 or 2 goes in.
// The tests compare whole strings, so a change to the slide markup in storyJSON, or to how the
// page quotes its argument, has to be carried over here.
const std::string kShow0 = "show_slide('<p>slide 0</p>');";
const std::string kShow1 = "show_slide('<p>slide 1</p>');";
const std::string kShow2 = "show_slide('<p>slide 2</p>');";

// Adds nothing to SlidePageTest but a name for the suite; the window, the reader and the page
// helpers used below come from the shared slide support.
class PageLifecycleTest : public SlidePageTest {};

// ---- layout document and web view ----------------------------------------------------------------

TEST_F(PageLifecycleTest, TheWebViewIsMadeWhenTheLayoutCanLoadAndTheLayoutLoadsOnce) {
    // The false keeps the layout document out of the cache at first, so cacheLayout below can
    // supply it as a step of its own.
    auto story = makeStory(storyJSON("101", 3), false);
    // Resetting the shared manager before the page is made leaves the assets incomplete. Both
    // conditions for loading, a cached layout and complete assets, therefore start out unmet and
    // are met one at a time.
    StoryAssetsManagerTestAccess::resetShared();
    auto page = makePage(story);
    EXPECT_EQ(page->webView(), nullptr) << "nothing to load yet: no web view";
    EXPECT_TRUE(page->placeholder()->isShowing()) << "the loading overlay stands from construction";

    cacheLayout(*story);
    // The layout is cached by now, so only the assets can still hold the web view back; a report
    // of progress must not count as completion.
    page->assetsManagerUpdate(StoryAssetsState::process);
    EXPECT_EQ(page->webView(), nullptr) << "the shared assets are not complete";

    // An empty set of assets leaves nothing to wait for and so counts as complete, which meets the
    // last condition. The page acts on it when the next report makes it look again.
    StoryAssetsManager::shared().setAssets({});
    pump();
    page->assetsManagerUpdate(StoryAssetsState::complete);
    ASSERT_NE(page->webView(), nullptr);
    // Two more reports, each able to start a load on its own, arrive while the first load is still
    // running. The single entry in the load list below shows that both are ignored.
    page->assetsManagerUpdate(StoryAssetsState::complete);
    page->storyContentComplete("101");

    const auto& loads = WebViewDriver::loads(*page->webView());
    ASSERT_EQ(loads.size(), 1u) << "loaded once";
    auto url = story->htmlFileURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(loads[0].request.url, *url);
    // Read access covers the whole folder of the document and not just the file, because the
    // layout reads cached files beside it. What that folder may hold is checked in
    // TheLayoutsReadAccessFolderHoldsNoPrivateRecords.
    EXPECT_EQ(loads[0].readAccessURL, url->deletingLastPathComponent());
    EXPECT_TRUE(page->layoutLoading());
    EXPECT_EQ(page->webView()->configuration().userContentController()->handlerNames(),
              CurrentStoryView::scriptsHandlers());
}

// A reader of many stories holds web views only for the pages near the current one: a page
// makes none until it is asked for, shown, or its story is reported by the content cache, and
// then loads its layout once.
TEST_F(PageLifecycleTest, APageMakesItsWebViewOnlyWhenItIsNeeded) {
    struct Case {
        const char* what;
        // The one event that should make the web view. It runs after everything else is ready, so
        // a web view made too early fails the null check just before it.
        std::function<void(CurrentStoryView&)> need;
    };
    const std::vector<Case> cases = {
        {"asked for by the reader", [](CurrentStoryView& p) { p.prepareForDisplay(); }},
        {"made visible", [](CurrentStoryView& p) { p.setIsVisible(true); }},
        {"its content cached", [](CurrentStoryView& p) { p.storyContentComplete("101"); }},
        {"its first slides cached", [](CurrentStoryView& p) { p.startCacheComplete("101"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The page is created directly because makePage does not fit here: with a cached layout
        // and complete assets, a page from makePage already has its web view, as other tests in
        // this suite rely on.
        auto page = CurrentStoryView::create(makeStory(storyJSON("101", 2)), "feed-a", std::nullopt,
                                             platform::Rect{0, 0, 390, 844});
        page->setDelegate(reader);
        window->addSubview(page);
        page->assetsManagerUpdate(StoryAssetsState::complete);
        // Cache reports about story 999 must not count as a need for this page. The same two calls
        // with "101" are among the cases above and do make the web view.
        page->storyContentComplete("999");
        page->startCacheComplete("999");
        pump();
        EXPECT_EQ(page->webView(), nullptr) << "layout and assets ready, but nobody needs the page yet";
        EXPECT_FALSE(page->layoutLoading());

        c.need(*page);
        ASSERT_NE(page->webView(), nullptr);
        // The page is asked again after its load has begun, through two different routes, and
        // neither may start a second load.
        page->prepareForDisplay();
        page->assetsManagerUpdate(StoryAssetsState::complete);
        EXPECT_EQ(WebViewDriver::loads(*page->webView()).size(), 1u) << "the layout loads once";
        // Clearing removes the page's notification observers before the next case makes another
        // page for the same story.
        page->clearView();
    }
}

// A page builds its views only when it is needed, as it makes its web view; until then what
// reaches it changes nothing but its state, and a failure of the shared assets shows once the
// views are there.
TEST_F(PageLifecycleTest, APageBuildsItsViewsOnlyWhenItIsNeeded) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const bool assetsFailed : {false, true}) {
        SCOPED_TRACE(assetsFailed ? "the shared assets failed meanwhile" : "nothing failed");
        auto story = makeStory(storyJSON("101", 2, {{"like_functional", true}}));
        auto page = CurrentStoryView::create(story, "feed-a", PanelSettings{true, false, false},
                                             platform::Rect{0, 0, 390, 844});
        page->setDelegate(reader);
        window->addSubview(page);
        EXPECT_FALSE(page->viewsBuilt());
        EXPECT_TRUE(page->subviews().empty());
        // The page observes notifications from creation, so these posts reach it while its
        // buttons, timers and container are still null. The handlers have to update the story and
        // skip the views; a handler that used a view without checking would crash here.
        center.post(NotificationNames::storyUpdate, {{"id", std::string("101")}, {"like", 1}});
        center.post(NotificationNames::soundUpdate);
        center.post(platform::Application::willResignActiveNotification);
        center.post(platform::Application::didBecomeActiveNotification);
        page->setStartIndex(1, false);
        // There is no overlay to show the failure on yet, so the page has to remember it.
        // prepareForDisplay then builds the views, and refreshPlaceholder must be showing in this
        // pass and hidden in the other.
        if (assetsFailed) page->assetsManagerUpdate(StoryAssetsState::failure);
        pump();
        EXPECT_FALSE(page->viewsBuilt());
        EXPECT_EQ(page->container(), nullptr);
        EXPECT_EQ(story->likes, 1) << "the story still follows the updates";

        page->prepareForDisplay();
        EXPECT_TRUE(page->viewsBuilt());
        ASSERT_NE(page->container(), nullptr);
        ASSERT_NE(page->timersView(), nullptr);
        ASSERT_NE(page->likeButtonView(), nullptr);
        EXPECT_TRUE(page->likeButtonView()->isSelected()) << "built from the story as it is now";
        EXPECT_EQ(page->refreshPlaceholder()->isShowing(), assetsFailed);
        page->clearView();
    }
}

// A failed load is tried again by the refresh button, against the backend, until the slide
// shows: after the story's content request failed, and after the layout document failed to
// load (which left the page believing it was still loading).
TEST_F(PageLifecycleTest, RefreshRetriesAFailedLoadUntilTheSlideShows) {
    startSession();
    for (bool layoutFails : {false, true}) {
        SCOPED_TRACE(layoutFails ? "the layout document failed to load" : "the content request failed");
        // Each pass uses its own story ID, so neither the routed answers nor the content cached by
        // the first pass can serve the second.
        const std::string id = layoutFails ? "202" : "201";
        auto content = storyJSON(id, 2);
        content["script"] = "window.ready = true;";
        // The list of answers decides which step fails. Story 201 gets an empty 500 first and its
        // content on the next request. Story 202 gets its content at once, and its failure is made
        // later in the web view.
        std::vector<BackendAnswer> answers;
        if (!layoutFails) answers.push_back(BackendAnswer::empty(500));
        answers.push_back(BackendAnswer::json(content));
        api.route("GET", RouteMatch::prefix("/v2/story/" + id), std::move(answers));
        // As a feed lists it: no slides, no layout yet.
        auto listed = content;
        listed.erase("slides");
        listed.erase("layout");
        listed.erase("script");
        auto story = makeStory(listed, false);
        // Refresh restarts caching from the reader's current story, so the list and the index must
        // both be in place before the button is pressed; another index would retry another story.
        CacheManager::shared().prefabList = CacheManager::Contents{story};
        reader->currentStoryIndex = 0;
        auto page = makePage(story);
        page->setIsVisible(true);
        CacheManager::shared().startCaching(0, reader->cacheEventHandler());

        if (layoutFails) {
            // A navigation can be failed only while it runs, so the test first waits until the
            // content has arrived, the web view exists and the load has begun.
            ASSERT_TRUE(waitFor([&] { return page->webView() && page->layoutLoading(); })) << "the content came";
            ASSERT_TRUE(WebViewDriver::failNavigation(*page->webView(),
                                                      platform::WebError{"NSURLErrorDomain", -1, "broken"}, false));
            EXPECT_FALSE(page->layoutLoading());
        }
        ASSERT_TRUE(waitFor([&] { return page->refreshPlaceholder()->isShowing(); })) << "the failure overlay";

        auto starts = [&] { return std::count(reader->cacheEvents.begin(), reader->cacheEvents.end(), id + ":start"); };
        // The event list keeps growing through the pass and may already hold a start report from
        // the first caching run. Only a count above this one proves that the button ran caching
        // again.
        const auto startsBefore = starts();
        page->refreshButtonView()->sendActions(platform::ControlEvent::touchUpInside);
        ASSERT_TRUE(waitFor([&] { return starts() > startsBefore; })) << "caching ran again";
        ASSERT_NE(page->webView(), nullptr);
        ASSERT_TRUE(page->layoutLoading()) << "the layout document loads again";
        // Discards the scripts logged so far, so that pushed below holds only what follows the
        // retried load. The slide is looked for after the navigation has finished and the layout
        // has reported itself ready.
        newScripts(*page);
        ASSERT_TRUE(WebViewDriver::finishNavigation(*page->webView()));
        page->layoutRenderReady();
        auto pushed = newScripts(*page);
        EXPECT_NE(std::find(pushed.begin(), pushed.end(), kShow0), pushed.end()) << "the first slide goes in";
        page->slideDidLoad();
        // The clock moves on by one second before the overlays are checked, which leaves time for
        // their dismissal to finish.
        advance(1);
        EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
        EXPECT_FALSE(page->placeholder()->isShowing());
        page->clearView();
    }
}

// Layouts read cached files through their folder: that folder must hold nothing private.
TEST_F(PageLifecycleTest, TheLayoutsReadAccessFolderHoldsNoPrivateRecords) {
    auto page = makePage(makeStory(storyJSON("101", 1)));
    ASSERT_NE(page->webView(), nullptr);
    auto folder = WebViewDriver::loads(*page->webView()).at(0).readAccessURL->path();
    // With an empty folder the prefix built below would be a bare slash, and every absolute path
    // would count as inside.
    ASSERT_FALSE(folder.empty());
    // rfind with position 0 matches at the start of the path only. The slash after the folder
    // keeps out neighbours whose names merely begin alike: with the folder /a/lru, the path
    // /a/lru/x is inside and /a/lru2/x is not. The folder itself counts as inside.
    auto inside = [&](const std::string& path) { return path.rfind(folder + "/", 0) == 0 || path == folder; };
    EXPECT_FALSE(inside(platform::UserDefaults::standard().filePath()));
    EXPECT_FALSE(inside(NSFileManager::sdkCachePath())) << "the SDK folder (local data stores, assets) lies above";
    EXPECT_TRUE(inside(NSFileManager::lruCacheFolderPath()));
}

// A late content report may load the layout only while the page stands where it began. With card 2
// and start 0 the page has moved on, and no web view is made; with 2 and 2, or 0 and 0, it is
// still on its start slide, and the web view is made.
TEST_F(PageLifecycleTest, ContentCompletionLoadsTheLayoutOnlyOnTheFirstOrStartSlide) {
    struct Case {
        std::int64_t card;
        std::int64_t start;
        bool loads;
    };
    for (auto c : {Case{2, 0, false}, Case{2, 2, true}, Case{0, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << "card " << c.card << " start " << c.start);
        auto story = makeStory(storyJSON("101", 3), false);
        auto page = makePage(story);
        page->setStartIndex(c.start, false);
        // setStartIndex has already moved the page to the start slide, so the loop covers only the
        // distance left: for card 2 and start 0 it calls showNextSlide with 0 and then 1, and for
        // the other two cases it does not run.
        for (auto index = page->cardIndex(); index < c.card; ++index) page->showNextSlide(index, false);
        ASSERT_EQ(page->cardIndex(), c.card);
        ASSERT_EQ(page->startIndex(), c.start);
        // The layout is cached only after the moves, so no earlier step could have made the web
        // view and the content report alone decides the result.
        cacheLayout(*story);
        page->storyContentComplete("101");
        EXPECT_EQ(page->webView() != nullptr, c.loads);
    }
}

// ---- the first slide ----------------------------------------------------------------------------

TEST_F(PageLifecycleTest, TheFirstSlideGoesInOnceWhicheverOfLayoutAndCacheIsLast) {
    for (bool layoutFirst : {true, false}) {
        SCOPED_TRACE(layoutFirst ? "layout ready first" : "slides cached first");
        auto page = makePage(makeStory(storyJSON("101", 2)));
        if (layoutFirst) {
            finishLayout(*page);
            page->startCacheComplete("101");
        } else {
            page->startCacheComplete("101");
            finishLayout(*page);
        }
        // Both reports are repeated after the slide has gone in, and neither may push it again.
        // The count below runs over the page's whole script log, so a second push at any point
        // would show. The slide still counts as loading because nothing has reported it loaded.
        page->startCacheComplete("101");
        page->layoutRenderReady();
        auto log = scripts(*page);
        EXPECT_EQ(std::count(log.begin(), log.end(), kShow0), 1) << ::testing::PrintToString(log);
        EXPECT_TRUE(page->slideLoading());
    }
}

// The opened story's first slide is reported ready before the rest of its start part: it goes
// in then, once, and only when its files are really there.
TEST_F(PageLifecycleTest, TheFirstSlideGoesInWhenItsOwnFilesAreCached) {
    struct Case {
        const char* name;
        bool fileStored;
        bool layoutReady;
        // How often slide 0 goes in on the card report alone: once when its file is stored and the
        // layout is ready, and not at all when either is lacking.
        std::size_t pushedByCard;
    };
    const std::vector<Case> cases = {{"its file stored, layout ready", true, true, 1},
                                     {"its file missing", false, true, 0},
                                     {"layout not ready yet", true, false, 0}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files stored by one case stay in the cache for the next. The first case stores first-0,
        // so the second needs the new name first-1; with the same name its missing file would be
        // found.
        const std::string name = "first-" + std::to_string(run++);
        auto json = storyJSON("101", 2);
        json["slides"][0]["resources"] = nlohmann::json::array(
            {{{"slide_index", 0}, {"type", "image"}, {"key", "{{@resource:" + name + "}}"},
              {"url", "https://127.0.0.1:9/" + name + ".png"}, {"filename", name + ".png"}}});
        auto page = makePage(makeStory(json));
        if (c.layoutReady) finishLayout(*page);
        if (c.fileStored) {
            // As the content cache leaves a downloaded file.
            const auto& resource = *page->currentStory()->slides()[0].resources[0];
            NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
            std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource.cacheFileName()) << "png";
            // The file on disk and its entry in the cache are set up together, and isCached then
            // confirms that the pair counts as stored. Without that check a mistake in this setup
            // would look like the page refusing the slide.
            LRUCacheManager::shared().add(CacheObject{resource.cacheKey(), "0_101", resource.cacheFileName(), 1, 0});
            ASSERT_TRUE(resource.isCached());
        }
        // Drops the scripts left by the layout step, so the next count holds only what the card
        // report caused.
        newScripts(*page);
        page->cardCacheComplete("101", 0);
        auto log = newScripts(*page);
        EXPECT_EQ(std::size_t(std::count(log.begin(), log.end(), kShow0)), c.pushedByCard) << ::testing::PrintToString(log);
        // Whatever the card report did, once the layout is ready and the start report came,
        // slide 0 went in exactly once.
        if (!c.layoutReady) finishLayout(*page);
        // In the first case slide 0 is already in, and the start report must not repeat it. In the
        // second case this report is what puts the slide in, although its file is still missing:
        // the check for stored files belongs to the card report.
        page->startCacheComplete("101");
        const auto all = scripts(*page);
        EXPECT_EQ(std::count(all.begin(), all.end(), kShow0), 1) << ::testing::PrintToString(all);
    }
}

// The layout is ready and the start part is reported cached, yet there is no slide 0 to push. The
// page has to notice the empty list and swap the loading overlay for the failure overlay, rather
// than read past the slides or wait on.
TEST_F(PageLifecycleTest, AStoryWithoutSlidesIsAContentFailure) {
    auto story = makeStory(storyJSON("101", 0));
    auto page = makePage(story);
    finishLayout(*page);
    page->startCacheComplete("101");
    EXPECT_TRUE(page->refreshPlaceholder()->isShowing());
    EXPECT_FALSE(page->placeholder()->isShowing());
}

// The page stands on slide 0 of story 101, so 999 names another story and 1 and 2 name other
// slides. A failure of slide 2 is no failure of the page while slide 0 is current, which is why
// the failure overlay must stay hidden.
TEST_F(PageLifecycleTest, CacheReportsForOtherStoriesOrSlidesChangeNothing) {
    auto page = makePage(makeStory(storyJSON("101", 3)));
    finishLayout(*page);
    newScripts(*page);
    page->startCacheComplete("999");
    page->cardCacheComplete("101", 2);
    page->cardCacheFailure("101", 2);
    page->storyCacheFailure("999");
    page->showCardWhenCached(1);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{}) << "slide 1 is not current: nothing goes in";
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
}

// ---- moving between slides --------------------------------------------------------------------------

TEST_F(PageLifecycleTest, NextAndPreviousMoveWithinTheSlidesAndHandOverAtBothEnds) {
    struct Case {
        const char* what;
        std::function<void(CurrentStoryView&)> act;
        std::int64_t card;
        std::vector<std::string> calls;
        std::vector<std::string> scripts;
    };
    // The page stands on slide 0 of three when each action begins, and the argument, not the
    // page's own index, says where a move starts. From 2 the next would be 3, which does not
    // exist, so the reader is asked for the next story and the index stays 0. From 40 the previous
    // is clamped to the last slide, 2. A start index of 3 is out of range and falls back to 0.
    const std::vector<Case> cases = {
        {"next from the first", [](CurrentStoryView& p) { p.showNextSlide(0, true); }, 1, {}, {kShow1}},
        {"next from the last", [](CurrentStoryView& p) { p.showNextSlide(2, true); }, 0, {"moveToStory(forward: true)"}, {}},
        {"next far past the end", [](CurrentStoryView& p) { p.showNextSlide(40, true); }, 0, {"moveToStory(forward: true)"}, {}},
        {"previous from the first", [](CurrentStoryView& p) { p.showPreviousSlide(0); }, 0, {"moveToStory(forward: false)"}, {}},
        {"previous from far past the end", [](CurrentStoryView& p) { p.showPreviousSlide(40); }, 2, {}, {kShow2}},
        {"start index at the count", [](CurrentStoryView& p) { p.setStartIndex(3, true); }, 0, {}, {kShow0}},
        {"start index 2", [](CurrentStoryView& p) { p.setStartIndex(2, true); }, 2, {}, {kShow2}},
        {"interaction disabled",
         [](CurrentStoryView& p) {
             // With interaction off both moves are dropped whole: no script runs, the index stays
             // 0 and the reader is not asked for another story.
             p.setUserInteractionEnabled(false);
             p.showNextSlide(0, true);
             p.showPreviousSlide(1);
         },
         0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader is shared by all cases, so calls recorded in one would otherwise be counted
        // in the next.
        reader->calls.clear();
        auto page = makePage(makeStory(storyJSON("101", 3)));
        finishLayout(*page);
        newScripts(*page);
        c.act(*page);
        EXPECT_EQ(page->cardIndex(), c.card);
        EXPECT_EQ(reader->calls, c.calls);
        EXPECT_EQ(newScripts(*page), c.scripts);
    }
}

// A story that claims more slides than it carries never reads outside its slides.
TEST_F(PageLifecycleTest, ASlideCountLargerThanTheSlidesIsBoundsChecked) {
    auto json = storyJSON("101", 2);
    // The story claims five slides and carries two, so index 4 passes a check against the claim
    // and fails one against the slides. The next slide after 1 would be 2, which is not carried,
    // so that move hands over to the next story; it is the only call the reader may get.
    json["slides_count"] = 5;
    auto page = makePage(makeStory(json));
    finishLayout(*page);
    page->setStartIndex(4, false);
    page->showNextSlide(1, true);
    page->showCard(4);
    page->showCardWhenCached(4);
    EXPECT_EQ(reader->calls, std::vector<std::string>{"moveToStory(forward: true)"});
}

// A slide count from the feed sizes the row of bars no further than its ceiling, whatever the
// count (beyond what an int holds too).
TEST_F(PageLifecycleTest, AHugeSlideCountMakesAtMostTheRowsCeilingOfBars) {
    // The ceiling has to be applied before the count is narrowed. Cut down to 32 bits, 2 to the
    // power 40 becomes 0 and INT64_MAX becomes -1, and neither would give the full row. A count
    // equal to the ceiling is kept, and so is a small one.
    const std::vector<std::pair<std::int64_t, std::size_t>> cases = {
        {1000000000, TimersView::maximumCount},
        {std::int64_t{1} << 40, TimersView::maximumCount},
        {INT64_MAX, TimersView::maximumCount},
        {TimersView::maximumCount, TimersView::maximumCount},
        {3, 3},
    };
    for (const auto& [count, bars] : cases) {
        SCOPED_TRACE(count);
        auto json = storyJSON("102", 2);
        // Only the claimed count changes while the story carries two slides throughout. The last
        // case gives three bars for two slides, so the row follows the count and not the slides
        // carried.
        json["slides_count"] = count;
        auto page = makePage(makeStory(json));
        ASSERT_TRUE(page->timersView());
        EXPECT_EQ(page->timersView()->timerBars().size(), bars);
        page->layoutIfNeeded();
        page->clearView();
    }
}

// A slide left before it started never completes its "slide_show" timing: the timing is
// forgotten, so however quickly the slides are moved only the current one's stays open, and
// none once the page is dropped.
TEST_F(PageLifecycleTest, QuickMovesLeaveOnlyTheCurrentSlidesTimingOpen) {
    // Counts the timings still open in the shared profiling manager whose key begins with
    // "slide_show"; rfind with position 0 tests the beginning of the key only.
    const auto openTimings = [] {
        std::size_t open = 0;
        for (const auto& [key, date] : ProfilingManager::shared().tempProfilingData()) {
            open += key.rfind("slide_show", 0) == 0 ? 1 : 0;
        }
        return open;
    };
    // The manager outlives single tests, so the checks compare against this starting count and do
    // not expect zero.
    const std::size_t before = openTimings();
    auto page = makePage(makeStory(storyJSON("101", 3)));
    finishLayout(*page);
    page->setIsVisible(true);
    for (int move = 0; move < 1000; ++move) {
        // Even moves go from slide 0 to 1 and odd moves back from 1 to 0, so all thousand stay
        // within the story and never hand over to another. No slide is reported as started on the
        // way, so no timing can complete.
        if (move % 2 == 0) {
            page->showNextSlide(page->cardIndex(), false);
        } else {
            page->showPreviousSlide(page->cardIndex());
        }
    }
    EXPECT_EQ(openTimings(), before + 1);
    page->clearView();
    EXPECT_EQ(openTimings(), before);
}

// ---- visibility ---------------------------------------------------------------------------------

TEST_F(PageLifecycleTest, BecomingVisibleStartsPushesOrWaitsByWindowAndSlide) {
    struct Case {
        const char* what;
        bool inWindow;
        std::int64_t card;
        std::vector<std::string> scripts;
    };
    // In a window the loaded slide is simply told to start. Outside one, slide 0 is put in again
    // from the beginning, while a later slide gets nothing.
    const std::vector<Case> cases = {
        {"in a window", true, 0, {"story_slide_start('{\"muted\": true}');"}},
        {"slide 0 outside a window: pushed again", false, 0, {kShow0}},
        {"later slide outside a window: nothing", false, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = makePage(makeStory(storyJSON("101", 2)), std::nullopt, c.inWindow);
        finishLayout(*page);
        if (c.card) page->setStartIndex(c.card, false);
        slideLoadedAnswer(*page);
        // The slide has loaded and is then stopped, so becoming visible has something to start.
        // Because it has loaded, the failure timer must stay off in all three cases.
        page->setState(StoryViewState::stop);
        newScripts(*page);
        page->setIsVisible(true);
        EXPECT_EQ(newScripts(*page), c.scripts);
        EXPECT_FALSE(page->failureTimerRunning());
    }
}

TEST_F(PageLifecycleTest, HidingStopsTheSlideForARestartUnlessItIsStopped) {
    auto page = makePage(makeStory(storyJSON("101", 2)));
    finishLayout(*page);
    slideLoadedAnswer(*page);
    page->setIsVisible(true);
    page->setState(StoryViewState::play);
    newScripts(*page);
    page->setIsVisible(false);
    // Hiding sends prepareForRestart as true, since the page may be shown again; clearView sends
    // the same call with false at teardown.
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_stop('{\"prepareForRestart\": true}');"});
    EXPECT_TRUE(page->showing());
    // A slide that is already stopped must not get a second stop call when the page is told to
    // hide again.
    page->setState(StoryViewState::stop);
    page->setIsVisible(false);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{});
}

TEST_F(PageLifecycleTest, BecomingVisiblePostsTheStoryUpdateWithItsReader) {
    // The recorder is set up before the page, so the single post counted below also shows that
    // making the page posts no story update of its own.
    SlidePostRecorder posts({NotificationNames::storyUpdate});
    auto page = makePage(makeStory(storyJSON("101", 2)));
    page->setIsVisible(true);
    auto updates = posts.posts(NotificationNames::storyUpdate);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(platform::userInfoValue<std::string>(updates[0].userInfo, "id"), "101");
    EXPECT_TRUE(updates[0].userInfo.count("reader"));
    EXPECT_TRUE(page->failureTimerRunning()) << "no slide loaded yet";
}

// ---- counters ----------------------------------------------------------------------------------

TEST_F(PageLifecycleTest, CountersReadTheClockAndStopWhileTheApplicationIsInactive) {
    auto page = makePage(makeStory(storyJSON("101", 2)));
    finishLayout(*page);
    slideLoadedAnswer(*page);
    page->setIsVisible(true);
    // Counting is checked from the moment the slide reports its start. The counters are in
    // milliseconds, so 2.5 seconds on the clock give 2500.
    page->slideDidStart();
    advance(2.5);
    EXPECT_EQ(page->slideTime(), 2500);
    EXPECT_EQ(page->storyTime(), 2500);

    auto& application = platform::Application::shared();
    application.setApplicationState(platform::ApplicationState::inactive);
    // The ten seconds spent inactive must drop out of both counters. They hold at 2500 and go on
    // from there once the application is active, so another half second gives 3000 and not 13000.
    advance(10);
    EXPECT_EQ(page->slideTime(), 2500) << "not counted while the application is inactive";
    EXPECT_FALSE(page->needTimer());

    application.setApplicationState(platform::ApplicationState::active);
    advance(0.5);
    EXPECT_EQ(page->slideTime(), 3000);
    EXPECT_EQ(page->storyTime(), 3000);
    page->setIsVisible(false);
    advance(5);
    EXPECT_EQ(page->storyTime(), 3000) << "a hidden page does not count";
}

// ---- failure overlay and timer -------------------------------------------------------------------

TEST_F(PageLifecycleTest, TheFailureTimerGivesUpAfterThirtySecondsAndMakesTheStoryClosable) {
    auto json = storyJSON("101", 2, {{"disable_close", true}});
    auto page = makePage(makeStory(json));
    ASSERT_TRUE(page->closeButtonView()->isHidden());
    page->setState(StoryViewState::play);
    page->setIsVisible(true);
    // No slide ever loads here, so the failure timer runs from the moment the page becomes
    // visible. Stopping at 29.9 seconds and then adding 0.1 catches a timer that fires too early
    // as well as one that fires too late.
    advance(29.9);
    EXPECT_TRUE(page->placeholder()->isShowing());
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
    advance(0.1);
    EXPECT_FALSE(page->placeholder()->isShowing());
    EXPECT_TRUE(page->refreshPlaceholder()->isShowing());
    EXPECT_EQ(page->refreshPlaceholder()->innerView(), page->refreshButtonView());
    EXPECT_FALSE(page->closeButtonView()->isHidden()) << "a failed story can always be closed";
    EXPECT_EQ(page->closeButtonView()->superview(), page->container());
    EXPECT_EQ(page->state(), StoryViewState::play) << "the timer leaves the state alone";
    EXPECT_FALSE(page->failureTimerRunning());
}

TEST_F(PageLifecycleTest, FailuresRebuildTheTopPanelOnceAndStopTheState) {
    // The story forbids closing, so a failure has to rebuild the top panel to bring in the close
    // button, and the bars are replaced along with it. Holding the old row in firstTimers keeps it
    // alive, so its address cannot be reused and its superview can still be asked for.
    auto page = makePage(makeStory(storyJSON("101", 2, {{"disable_close", true}})));
    auto firstTimers = page->timersView();
    page->setState(StoryViewState::play);
    page->storyCacheFailure("101");
    auto rebuiltTimers = page->timersView();
    EXPECT_NE(rebuiltTimers, firstTimers);
    EXPECT_EQ(firstTimers->superview(), nullptr) << "the old row left the page";
    EXPECT_EQ(page->state(), StoryViewState::stop);
    // Two failures of other kinds reach a page that has already failed. The row must stay the same
    // object, since each rebuild would replace it again.
    page->cardCacheFailure("101", 0);
    page->assetsManagerUpdate(StoryAssetsState::failure);
    EXPECT_EQ(page->timersView(), rebuiltTimers) << "rebuilt once";
}

TEST_F(PageLifecycleTest, RefreshReplacesTheFailureOverlayAndRestartsCachingFromTheReadersStory) {
    auto first = makeStory(storyJSON("100", 2));
    auto story = makeStory(storyJSON("101", 2));
    auto page = makePage(story);
    // The page's story is put second, at index 1, so a restart that ignored the reader's position
    // would begin at 0 and report story 100 first. Both the start index and the first event below
    // would show that.
    CacheManager::shared().prefabList = CacheManager::Contents{first, story};
    reader->currentStoryIndex = 1;
    page->storyCacheFailure("101");
    ASSERT_TRUE(page->refreshPlaceholder()->isShowing());
    page->refreshButtonView()->sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
    EXPECT_TRUE(page->placeholder()->isShowing());
    EXPECT_EQ(CacheManager::shared().startIndex, 1);
    ASSERT_TRUE(CacheManager::shared().event);
    ASSERT_TRUE(waitFor([&] { return !reader->cacheEvents.empty(); })) << "the reader hears the cache again";
    EXPECT_EQ(reader->cacheEvents.front().rfind("101:", 0), 0u) << "from the reader's current story";
}

TEST_F(PageLifecycleTest, ALoadedSlideStopsTheFailureTimerAndDismissesTheOverlays) {
    auto page = makePage(makeStory(storyJSON("101", 2)));
    finishLayout(*page);
    page->setIsVisible(true);
    ASSERT_TRUE(page->failureTimerRunning());
    slideLoadedAnswer(*page);
    advance(1);
    EXPECT_FALSE(page->failureTimerRunning());
    EXPECT_FALSE(page->placeholder()->isShowing());
    // Together with the second above this goes well past the thirty seconds of the failure timer,
    // so the timer must really have been stopped and not merely be pending.
    advance(40);
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
}

// The shared assets failing, or a page's asset request failing, stop even a playing page.
TEST_F(PageLifecycleTest, AssetFailuresShowTheFailureOverlayOverAPlayingPage) {
    for (bool throughTheWebView : {false, true}) {
        SCOPED_TRACE(throughTheWebView ? "a story-asset request failed" : "the shared assets failed");
        auto page = makePage(makeStory(storyJSON("101", 2)));
        finishLayout(*page);
        slideLoadedAnswer(*page);
        page->setIsVisible(true);
        page->setState(StoryViewState::play);
        advance(1);
        ASSERT_FALSE(page->refreshPlaceholder()->isShowing());
        if (throughTheWebView) {
            // The layout asks for its assets through the story-asset scheme, and nothing has
            // stored this font, so the request fails. It must still be answered, and its failure
            // has to raise the same overlay and stop the page just as a failure of the shared
            // assets does.
            auto answer = WebViewDriver::runSchemeRequest(
                *page->webView(), platform::URLRequest(*platform::URL::make("story-asset://missing-font.ttf")));
            ASSERT_TRUE(answer.has_value());
        } else {
            page->assetsManagerUpdate(StoryAssetsState::failure);
        }
        EXPECT_TRUE(page->refreshPlaceholder()->isShowing());
        EXPECT_EQ(page->state(), StoryViewState::stop);
        page->clearView();
    }
}

TEST_F(PageLifecycleTest, StoryUpdatesRefreshTheButtonsOfTheirOwnStoryOnly) {
    auto json = storyJSON("101", 2, {{"like_functional", true}, {"favorite_functional", true}});
    auto page = makePage(makeStory(json), PanelSettings{true, true, false});
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(NotificationNames::storyUpdate, {{"id", std::string("999")}, {"like", std::int64_t{1}}});
    EXPECT_EQ(page->currentStory()->likes, 0);
    EXPECT_FALSE(page->likeButtonView()->isSelected());

    // A like value of -1 stands for a dislike, so the dislike button is selected and the like
    // button is not.
    center.post(NotificationNames::storyUpdate, {{"id", std::string("101")}, {"like", std::int64_t{-1}}});
    EXPECT_EQ(page->currentStory()->likes, -1);
    EXPECT_TRUE(page->dislikeButtonView()->isSelected());
    EXPECT_FALSE(page->likeButtonView()->isSelected());

    // Without "like" only the favourite state is read again, from the favourites list.
    SimpleStory favorite;
    favorite.serverID = "101";
    CacheManager::shared().simpleFavorites.setWrappedValue({favorite});
    center.post(NotificationNames::storyUpdate, {{"id", std::string("101")}});
    EXPECT_TRUE(page->currentStory()->favorite);
    EXPECT_TRUE(page->favoriteButtonView()->isSelected());
    EXPECT_EQ(page->currentStory()->likes, -1);
    // The favourites belong to the shared cache manager, so they are emptied again for the tests
    // that follow.
    CacheManager::shared().simpleFavorites.setWrappedValue({});
}

// ---- playback calls ------------------------------------------------------------------------------

TEST_F(PageLifecycleTest, PlaybackCallsFollowTheirConditions) {
    struct Case {
        const char* what;
        std::function<void(CurrentStoryView&)> act;
        std::vector<std::string> scripts;
    };
    // The script texts are compared whole, down to the endings: the calls for closed goods and for
    // the used up time carry no semicolon, while the others do.
    const std::string resume = "story_slide_resume();";
    const std::string pause = "story_slide_pause();";
    const std::vector<Case> cases = {
        {"pause", [](CurrentStoryView& p) { p.pauseSlide(); }, {pause}},
        {"pause while paused",
         [](CurrentStoryView& p) {
             p.setState(StoryViewState::pause);
             p.pauseSlide();
         },
         {}},
        {"resume under goods",
         [](CurrentStoryView& p) {
             // While goods cover the slide, resume is held back so that the slide does not play on
             // underneath; the swipe below is held back by the same flag.
             p.setGoodsShowing(true);
             p.resumeSlide();
         },
         {}},
        {"swipe up", [](CurrentStoryView& p) { p.swipeUp(); }, {"story_slide_swipe_up();"}},
        {"swipe up under goods",
         [](CurrentStoryView& p) {
             p.setGoodsShowing(true);
             p.swipeUp();
         },
         {}},
        {"share closed without a request of the slide", [](CurrentStoryView& p) { p.shareComplete(true); }, {resume}},
        {"share closed for the slide",
         [](CurrentStoryView& p) {
             // The quote in the ID has to reach JavaScript escaped, or it would end the string
             // early. The ID serves once: the first call resumes the slide and reports the share
             // under it, and the second finds no ID and only resumes.
             p.setShareID("s'1");
             p.shareComplete(true);
             p.shareComplete(false);
         },
         {resume, "share_complete('s\\'1', true);", resume}},
        {"share closed while the application is inactive",
         [](CurrentStoryView& p) {
             p.setShareID("s1");
             // Becoming inactive pauses the slide before the share closes. The application is
             // shared by all cases, so it has to be active again before this one ends; that also
             // lets the slide end up resumed.
             platform::Application::shared().setApplicationState(platform::ApplicationState::inactive);
             p.shareComplete(false);
             platform::Application::shared().setApplicationState(platform::ApplicationState::active);
         },
         {pause, resume, "share_complete('s1', false);", pause, resume}},
        {"goods closed", [](CurrentStoryView& p) { p.goodsWidgetComplete(std::string("w1")); },
         {"goods_widget_complete('w1')", resume}},
        {"goods closed without a widget", [](CurrentStoryView& p) { p.goodsWidgetComplete(std::nullopt); }, {resume}},
        {"time used up", [](CurrentStoryView& p) { p.timelineExpired(); }, {"story_slide_timer_end()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a loaded, visible and playing page, because the calls depend on
        // those conditions. The scripts of this setup are discarded, so the comparison covers only
        // what the action sends.
        auto page = makePage(makeStory(storyJSON("101", 2)));
        finishLayout(*page);
        slideLoadedAnswer(*page);
        page->setIsVisible(true);
        page->setState(StoryViewState::play);
        newScripts(*page);
        c.act(*page);
        EXPECT_EQ(newScripts(*page), c.scripts);
        page->clearView();
    }
    EXPECT_EQ(entry().showAction, ShowStoryAction::auto_);
}

TEST_F(PageLifecycleTest, TheBufferingIndicatorIsMadeByTheFirstRequestToShowIt) {
    auto page = makePage(makeStory(storyJSON("101", 1)));
    // A request to hide before the first request to show must not make the indicator. A later one
    // stops the animation and keeps the view for the next time.
    page->showLoader(false);
    EXPECT_EQ(page->bufferingIndicatior(), nullptr);
    page->showLoader(true);
    ASSERT_NE(page->bufferingIndicatior(), nullptr);
    EXPECT_TRUE(page->bufferingIndicatior()->isAnimating());
    EXPECT_EQ(page->bufferingIndicatior()->superview().get(), page.get());
    page->showLoader(false);
    EXPECT_FALSE(page->bufferingIndicatior()->isAnimating());
}

// ---- restart ------------------------------------------------------------------------------------

TEST_F(PageLifecycleTest, RestartSendsTheRestartTextOnlyFromALaterSlide) {
    // The restart text carries the entry's sound setting, so it is fixed here to make the expected
    // text certain.
    entry().setMuted(false);
    for (std::int64_t from : {0, 1}) {
        SCOPED_TRACE(from);
        auto page = makePage(makeStory(storyJSON("101", 2)));
        finishLayout(*page);
        slideLoadedAnswer(*page);
        page->setIsVisible(true);
        // Moves to slide 1 in the second pass only. Restarting from there has to go back to slide
        // 0 and tell the layout so; from slide 0 there is nowhere to go back to, and no text is
        // sent. Both passes end hidden and on slide 0.
        if (from) page->showNextSlide(0, false);
        page->setState(StoryViewState::stop);
        newScripts(*page);
        page->restartStory();
        EXPECT_EQ(page->cardIndex(), 0);
        EXPECT_FALSE(page->isVisible());
        auto expected = from ? std::vector<std::string>{"story_slide_restart('{\"muted\": false}');"}
                             : std::vector<std::string>{};
        EXPECT_EQ(newScripts(*page), expected);
    }
}

// ---- teardown -----------------------------------------------------------------------------------

TEST_F(PageLifecycleTest, ClearViewLeavesNoHandlerObserverTimerOrDelegate) {
    auto& center = platform::NotificationCenter::defaultCenter();
    auto before = center.observerCount(NotificationNames::soundUpdate);
    auto page = makePage(makeStory(storyJSON("101", 2)));
    finishLayout(*page);
    slideLoadedAnswer(*page);
    page->setIsVisible(true);
    page->setState(StoryViewState::play);
    // Starts a timeline so that there is a step timer for clearView to remove.
    page->timelineManager()->update(TimelineData{0, 0, 5000, TimelineAction::start});
    // A loaded slide has already stopped the failure timer, so it is started by hand; otherwise
    // the check after clearView would pass without proving anything.
    page->startFailureTimer();
    // The web view and its controller are kept here because the page lets go of the web view in
    // clearView, and the checks below still need to look at both.
    auto web = page->webView();
    auto controller = web->configuration().userContentController();
    EXPECT_EQ(center.observerCount(NotificationNames::soundUpdate), before + 1);

    page->clearView();
    EXPECT_EQ(page->webView(), nullptr);
    EXPECT_EQ(page->delegate(), nullptr);
    EXPECT_TRUE(controller->handlerNames().empty());
    EXPECT_EQ(web->navigationDelegate(), nullptr);
    EXPECT_EQ(web->scrollView()->delegate(), nullptr);
    EXPECT_TRUE(web->gestureRecognizers().empty());
    EXPECT_EQ(WebViewDriver::javaScriptLog(*web).back(), "story_slide_stop('{\"prepareForRestart\": false}');");
    EXPECT_EQ(center.observerCount(NotificationNames::soundUpdate), before);
    EXPECT_FALSE(page->failureTimerRunning());
    EXPECT_EQ(page->timelineManager()->timer(), nullptr) << "the timeline's step timer is gone";
    // The window, the reader and the local pointer are dropped in turn, while web and controller
    // are still held. A script handler or delegate in them that kept a strong reference to the
    // page would therefore keep it alive and fail the last check.
    std::weak_ptr<CurrentStoryView> weak = page;
    page->removeFromSuperview();
    reader.reset();
    page.reset();
    EXPECT_TRUE(weak.expired()) << "nothing keeps a cleared page alive";
}

TEST_F(PageLifecycleTest, TheAuthenticationChallengeIsAnsweredOffTheMainThread) {
    auto page = makePage(makeStory(storyJSON("101", 1)));
    ASSERT_NE(page->webView(), nullptr);
    platform::URLAuthenticationChallenge challenge;
    auto answer = WebViewDriver::answerChallenge(*page->webView(), challenge);
    // An unanswered challenge would leave the optional empty, so this is asserted before the
    // answer is read.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->disposition, platform::AuthChallengeDisposition::cancelAuthenticationChallenge)
        << "no server trust: refused";
}

TEST_F(PageLifecycleTest, ARightToLeftLanguageMirrorsTheContainerAndTheDocument) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl);
        // The language is set before the page is made, because the container is already expected
        // to be mirrored when makePage returns.
        entry().setSettings(Settings("user-1", std::nullopt, false, {}, std::nullopt, std::nullopt, rtl ? "ar" : "en"));
        auto page = makePage(makeStory(storyJSON("101", 1)));
        // A horizontal scale of -1 mirrors the container. The document is turned separately, by a
        // script that must be the last one run once the navigation finishes.
        EXPECT_EQ(page->container()->transform().a, rtl ? -1.0 : 1.0);
        WebViewDriver::finishNavigation(*page->webView());
        EXPECT_EQ(scripts(*page).back(), std::string("document.documentElement.dir='") + (rtl ? "rtl" : "ltr") + "'");
    }
}

} // namespace
} // namespace kestrevane::testing
