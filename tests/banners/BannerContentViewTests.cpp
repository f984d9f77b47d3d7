// The banner page: its load, its playback through the carousel's calls and the page's own
// reports, the content cache's events, failures and the refresh retry, reuse and tear-down,
// and its background.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/banners/BannerPageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

class BannerContentViewTest : public BannerPageTest {};

// The page gets its settings as JSON text inside a single-quoted argument. kStart goes to a page
// not played to its end, kRestart to one whose banner has ended.
const std::string kStart = R"(story_slide_start('{"muted": true}');)";
const std::string kRestart = R"(story_slide_restart('{"muted": true}');)";

// Builds an updateTimeline body as JSON text. The duration is in milliseconds: 1000 runs out when
// the clock is advanced by 1.01 seconds. The slide is index 0 and the time 0 in each body.
nlohmann::json timeline(const std::string& action, double duration, bool loader = false, bool error = false) {
    return nlohmann::json{{"slideIndex", 0},   {"currentTime", 0},     {"duration", duration},
                          {"action", action}, {"showLoader", loader}, {"showError", error}}
        .dump();
}

std::size_t gradientLayers(const platform::View& view) {
    std::size_t count = 0;
    for (const auto& layer : view.layer()->sublayers())
        count += std::dynamic_pointer_cast<platform::GradientLayer>(layer) ? 1 : 0;
    return count;
}

TEST_F(BannerContentViewTest, AFixturePagePlaysFromRenderToTheRequestToMoveOn) {
    startSession();
    Kestrevane::shared().setLocalOptions({{"pos", "top"}});
    auto view = makeView(makeBanner("7", {}, "<p>it's 7</p>"));
    int nexts = 0;
    int started = 0;
    view->showNext = [&] { ++nexts; };
    view->contentLoaded = [&] { ++started; };

    const auto& loads = WebViewDriver::loads(*view->webView());
    ASSERT_EQ(loads.size(), 1u) << "the cached page loads at creation";
    // The file name carries the banner's id, 7, so this shows which banner's page was asked for.
    EXPECT_EQ(loads[0].request.url.path(), NSFileManager::lruCacheFolderPath() + "/bn_7_5.html");
    ASSERT_TRUE(view->placeholder()->isShowing());

    WebViewDriver::finishNavigation(*view->webView());
    // Activation comes before the page has rendered, so the start script can't go out yet; in the
    // list below it follows show_slide.
    view->setActive(true);
    // setActive and isActive are separate: the test sets the flag itself after the call, and
    // storyShowNext is obeyed only while the flag is true.
    view->isActive = true;
    post(*view, "storyRenderReady");
    // Repeated on purpose: the list below has the direction, options and slide scripts only once.
    post(*view, "storyRenderReady");
    post(*view, "storyLoaded");
    EXPECT_FALSE(view->placeholder()->isShowing());
    post(*view, "storyStarted");
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(LocalDataManager::shared().hasShownBanner("7"));
    post(*view, "updateTimeline", timeline("start", 1000));
    EXPECT_EQ(view->bannerState, BannerViewState::play);
    // Just past the 1000 ms of the timeline, so its timer fires and story_slide_timer_end() is
    // sent; moving on is left to the page's own message.
    platform::MainQueue::shared().advance(1.01);
    post(*view, "storyShowNext");
    EXPECT_EQ(nexts, 1);
    EXPECT_TRUE(view->isBannerEnded);
    EXPECT_EQ(view->bannerState, BannerViewState::stop);
    // Activating the ended banner sends the restart script and clears the ended flag.
    view->setActive(true);

    EXPECT_EQ(scripts(*view), (std::vector<std::string>{
                                  "document.documentElement.dir='ltr'",
                                  R"(set_sdk_client_variables('{\"pos\":\"top\"}');)",
                                  R"(show_slide('<p>it\'s 7</p>');)",
                                  kStart,
                                  "story_slide_timer_end()",
                                  kRestart,
                              }));
    EXPECT_FALSE(view->isBannerEnded);
}

TEST_F(BannerContentViewTest, CarouselCallsAndPageReportsGiveTheScriptAndNextStateOfTheTable) {
    startSession();
    using S = BannerViewState;
    enum class Op { activate, deactivate, stopForRestart, stop, showNext, reuse, timelinePause, timelineBogus, timelineStop };
    // One row: the state forced on a fresh view, the one operation, then the scripts sent and the
    // state left. active is the view's isActive flag, not the operation.
    struct Case {
        const char* name;
        S state;
        bool ended;
        bool loaded;
        bool active;
        Op op;
        std::vector<std::string> scripts;
        S nextState;
        bool nextEnded;
        int nexts = 0;
    };
    const std::string pause = "story_slide_pause();";
    const std::string resume = "story_slide_resume();";
    // Activation, deactivation and stopBanner only send scripts; the state stays until the page
    // reports through updateTimeline. So a paused page gets story_slide_resume() and is still in
    // pause afterwards. What does change the state here is a timeline report, an accepted
    // storyShowNext or a reuse.
    const std::vector<Case> cases = {
        {"playing page activated", S::play, false, true, true, Op::activate, {}, S::play, false},
        {"paused page activated", S::pause, false, true, true, Op::activate, {resume}, S::pause, false},
        {"stopped loaded page activated", S::stop, false, true, false, Op::activate, {kStart}, S::stop, false},
        {"stopped page without slide activated", S::stop, false, false, false, Op::activate, {}, S::stop, false},
        {"ended page activated", S::stop, true, true, false, Op::activate, {kRestart}, S::stop, false},
        {"active playing page deactivated", S::play, false, true, true, Op::deactivate, {pause}, S::play, false},
        {"inactive playing page deactivated", S::play, false, true, false, Op::deactivate, {}, S::play, false},
        {"active paused page deactivated", S::pause, false, true, true, Op::deactivate, {}, S::pause, false},
        {"playing page stopped for a restart", S::play, false, true, false, Op::stopForRestart,
         {R"(story_slide_stop('{"prepareForRestart": true}');)"}, S::play, false},
        {"paused page stopped", S::pause, false, true, false, Op::stop,
         {R"(story_slide_stop('{"prepareForRestart": false}');)"}, S::pause, false},
        {"stopped page stopped", S::stop, false, true, false, Op::stopForRestart, {}, S::stop, false},
        {"active page asks to move on", S::play, false, true, true, Op::showNext, {}, S::stop, true, 1},
        {"inactive page asks to move on", S::play, false, true, false, Op::showNext, {}, S::play, false, 0},
        {"ended playing page reused", S::play, true, true, false, Op::reuse, {}, S::stop, false},
        {"timeline pauses", S::play, false, true, true, Op::timelinePause, {}, S::pause, false},
        {"timeline action that names none pauses", S::play, false, true, true, Op::timelineBogus, {}, S::pause, false},
        {"timeline stops", S::play, false, true, true, Op::timelineStop, {}, S::stop, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto banner = makeBanner("8");
        // A row without a slide uses makeView, which leaves the page unrendered; activating it
        // sends nothing.
        auto view = c.loaded ? readyView(banner) : makeView(banner);
        // Empties the list of scripts from loading, so that the row's comparison sees only those
        // of its own operation.
        newScripts(*view);
        int nexts = 0;
        view->showNext = [&] { ++nexts; };
        // The fields are written directly instead of being reached through messages, so each row
        // starts exactly where it says and depends on no other.
        view->bannerState = c.state;
        view->isBannerEnded = c.ended;
        view->isActive = c.active;
        switch (c.op) {
        case Op::activate: view->setActive(true); break;
        case Op::deactivate: view->setActive(false); break;
        case Op::stopForRestart: view->stopBanner(true); break;
        case Op::stop: view->stopBanner(false); break;
        case Op::showNext: post(*view, "storyShowNext"); break;
        case Op::reuse: view->resetForReuse(); break;
        case Op::timelinePause: post(*view, "updateTimeline", timeline("pause", 1000)); break;
        // rewind is no known action, and is treated as a pause.
        case Op::timelineBogus: post(*view, "updateTimeline", timeline("rewind", 1000)); break;
        case Op::timelineStop: post(*view, "updateTimeline", timeline("stop", 1000)); break;
        }
        EXPECT_EQ(newScripts(*view), c.scripts);
        EXPECT_EQ(view->bannerState, c.nextState);
        EXPECT_EQ(view->isBannerEnded, c.nextEnded);
        EXPECT_EQ(nexts, c.nexts);
        EXPECT_EQ(view->isUserInteractionEnabled(), c.op == Op::activate ? true : view->isUserInteractionEnabled());
        if (c.op == Op::reuse) {
            EXPECT_FALSE(view->slideLoaded() || view->layoutLoaded() || view->layoutLoading());
            EXPECT_EQ(WebViewDriver::loads(*view->webView()).back().request.url.absoluteString(), "about:blank");
        }
    }
}

TEST_F(BannerContentViewTest, AReusedViewLoadsTheNextBannerAndStartsItAfresh) {
    startSession();
    auto view = readyView(makeBanner("1"));
    post(*view, "updateTimeline", timeline("start", 5000));
    // This first request is posted before isActive is set, the second after it; an inactive page's
    // request has no effect.
    post(*view, "storyShowNext");
    view->isActive = true;
    view->showNext = [] {};
    post(*view, "storyShowNext");
    ASSERT_TRUE(view->isBannerEnded);

    // Clears the ended flag along with the page. Were it left set, activating banner 2 would send
    // kRestart.
    view->resetForReuse();
    view->update(makeBanner("2"));
    WebViewDriver::finishNavigation(*view->webView());
    post(*view, "storyRenderReady");
    post(*view, "storyLoaded");
    newScripts(*view);
    view->setActive(true);
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{kStart}) << "a fresh start, not the ended banner's restart";
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).back().request.url.path(),
              NSFileManager::lruCacheFolderPath() + "/bn_2_5.html");
}

// The old page's report, still queued when the view was reused, must not count as the new page's:
// the next banner's slide goes out only when its own page says it is ready.
TEST_F(BannerContentViewTest, AReusedViewIgnoresWhatThePreviousPageStillHadQueued) {
    startSession();
    auto view = makeView(makeBanner("1"));
    WebViewDriver::finishNavigation(*view->webView());
    WebViewDriver::postScriptMessage(*view->webView(), "storyRenderReady", nullptr); // not yet delivered

    view->resetForReuse();
    view->update(makeBanner("2", {}, "<p>second</p>"));
    newScripts(*view);
    // The old report is delivered here, after update has already taken the new banner; taken for
    // the new page's, it would mark the layout loaded and send the second slide too early.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(newScripts(*view).empty()) << "no slide before the new page is ready";
    EXPECT_FALSE(view->layoutLoaded());

    WebViewDriver::finishNavigation(*view->webView());
    post(*view, "storyRenderReady");
    const auto sent = newScripts(*view);
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find("second"), std::string::npos) << sent.back();
    EXPECT_TRUE(view->layoutLoaded());
}

TEST_F(BannerContentViewTest, CacheEventsActOnlyForTheViewsBanner) {
    startSession();
    auto banner = makeBanner("3");
    auto view = makeView(banner);
    WebViewDriver::finishNavigation(*view->webView());
    newScripts(*view);

    // Makes a resource that counts as cached: its file is on disk and its record, linked to banner
    // 3, is in the cache manager.
    auto cached = [](const std::string& type, const std::string& name) {
        auto resource = Resource::decode({{"type", type}, {"key", "{{@resource:" + name + "}}"},
                                          {"url", "https://h/" + name}});
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource->cacheFileName(), std::ios::binary) << "x";
        LRUCacheManager::shared().add(CacheObject{resource->cacheKey(), "0_3", resource->cacheFileName(), 0, 0});
        return resource;
    };
    auto image = cached("image", "a'b.png");
    // The image is a valid one, so only the foreign banner id 4 can be why nothing is sent.
    view->resourceCacheComplete("4", image);
    view->resourceCacheComplete("3", cached("video", "v.mp4"));
    view->resourceCacheComplete("3", cached("image-placeholder", "p.png"));
    EXPECT_TRUE(newScripts(*view).empty()) << "another banner's image, a video and a placeholder send nothing";
    view->resourceCacheComplete("3", image);
    const auto sent = newScripts(*view);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "load_hidden_image('" + javaScriptString(image->cachedFileURL()->absoluteString()) + "');");

    // "full" before the page is ready sends nothing; after it, the slide once.
    view->fullCacheComplete("3");
    post(*view, "storyRenderReady");
    newScripts(*view);
    view->fullCacheComplete("3");
    EXPECT_TRUE(newScripts(*view).empty()) << "the slide went at render-ready already";

    std::vector<std::string> failures;
    view->KSVBannerFailure = [&](const std::string& text) { failures.push_back(text); };
    // Failure for banner 4: neither the overlay nor the callback reacts. The three calls after it
    // each give one text, in call order.
    view->cardCacheFailure("4", 0);
    EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
    view->cardCacheFailure("3", 0);
    view->storyCacheFailure("3");
    view->assetsManagerUpdate(StoryAssetsState::failure);
    EXPECT_EQ(failures, (std::vector<std::string>{"Banner card cache Failure", "Banner cache Failure",
                                                  "Banner AssetsManager Failure"}));
    EXPECT_TRUE(view->refreshPlaceholder()->isShowing());
    EXPECT_FALSE(view->placeholder()->isShowing());
}

TEST_F(BannerContentViewTest, ThePageLoadsOnceItsFileAndTheSharedAssetsAreThere) {
    startSession();
    // No page file yet: nothing loads until the cache writes it.
    auto banner = KSVBanner::decode({{"id", 9}, {"updated_at", 5}, {"layout", "<html/>"}, {"slides", {{{"index", 0}}}}});
    auto view = makeView(banner);
    EXPECT_TRUE(WebViewDriver::loads(*view->webView()).empty());
    // Called for its side effect of writing the page file of banner 9; the view keeps the banner
    // it was made with. The file's arrival alone starts no load.
    makeBanner("9");
    view->assetsManagerUpdate(StoryAssetsState::process);
    EXPECT_TRUE(WebViewDriver::loads(*view->webView()).empty()) << "assets not complete";
    // The first report starts the load; the repeat and the finished card must not start another,
    // which would throw away the page under way.
    view->storyContentComplete("9");
    view->storyContentComplete("9");
    view->cardCacheComplete("9", 0);
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 1u);
}

TEST_F(BannerContentViewTest, TheRefreshButtonRetriesAPageThatFailedToLoad) {
    startSession();
    auto view = makeView(makeBanner("5"));
    // A failed load takes layoutLoading down as well, so the view is free to load again on the
    // button.
    WebViewDriver::failNavigation(*view->webView(), platform::WebError{});
    EXPECT_TRUE(view->refreshPlaceholder()->isShowing());
    EXPECT_FALSE(view->layoutLoading());

    auto& button = *view->refreshButton();
    button.sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
    EXPECT_TRUE(view->placeholder()->isShowing());
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 2u) << "the page file loads again";

    WebViewDriver::finishNavigation(*view->webView());
    post(*view, "storyRenderReady");
    // Here the page itself is loaded and reports an error for slide 0. The view clears that slide
    // and offers the button again.
    post(*view, "updateTimeline", timeline("start", 0, false, true));
    EXPECT_TRUE(view->refreshPlaceholder()->isShowing());
    EXPECT_EQ(newScripts(*view).back(), "(function(){clear_slide('0');})()");
    // This time the page is still there, so only the slide's HTML has to be sent once more.
    button.sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{R"(show_slide('<p>slide</p>');)"})
        << "the cleared slide is sent again";
}

TEST_F(BannerContentViewTest, TearDownLeavesNoHandlerOrCallbackAndStopsThePage) {
    startSession();
    auto view = readyView(makeBanner("6"));
    // Keeps the web view alive, as the view lets go of its own pointer in tearDown and the checks
    // below still read the log.
    auto web = view->webView();
    view->showNext = [] {};
    view->contentLoaded = [] {};
    view->tearDown();
    EXPECT_EQ(WebViewDriver::javaScriptLog(*web).back(), R"(story_slide_stop('{"prepareForRestart": false}');)");
    EXPECT_FALSE(view->webView());
    EXPECT_FALSE(view->showNext || view->contentLoaded || view->onActionWith);
    WebViewDriver::postScriptMessage(*web, "storyShowNext", nullptr);
    platform::MainQueue::shared().runUntilIdle();
    // With the handlers gone the message is dropped, not delivered to a view that has been torn
    // down.
    EXPECT_EQ(web->configuration().userContentController()->droppedMessages().size(), 1u);
    // Both calls must cope with webView() being empty after the tear-down; getting through them is
    // the check.
    view->resetForReuse();
    view->setActive(true);
}

TEST_F(BannerContentViewTest, TheBackgroundFollowsTheBannersAppearance) {
    startSession();
    const nlohmann::json steps = nlohmann::json::array(
        {{{"color", "#FF0000"}, {"position", 0}}, {{"color", "#0000FF"}, {"position", 100}}});
    const nlohmann::json gradient = {{"alpha", 1}, {"linear_gradient", {{"angle", 90}, {"color_step_list", steps}}}};
    auto view = makeView(makeBanner("10", {{"appearance", {{"background", gradient}}}}));
    view->layoutSubviews();
    view->layoutSubviews();
    EXPECT_EQ(gradientLayers(*view), 1u) << "each pass replaces the gradient";
    // With a gradient the view's own colour is clear; the colour comes from the layer.
    EXPECT_EQ(view->backgroundColor(), platform::Color::clear());

    // No background given: white, and the gradient of the previous banner must not remain.
    view->update(makeBanner("11"));
    EXPECT_EQ(gradientLayers(*view), 0u);
    EXPECT_EQ(view->backgroundColor(), platform::Color::white());

    // An alpha of 0 overrides the solid colour and gives clear; with 0.5, in the next case, the
    // colour is the one read from the hex text alone.
    view->update(makeBanner("12", {{"appearance", {{"background", {{"alpha", 0}, {"solid", "#FF0000"}}}}}}));
    EXPECT_EQ(view->backgroundColor(), platform::Color::clear());
    view->update(makeBanner("13", {{"appearance", {{"background", {{"alpha", 0.5}, {"solid", "#FF0000"}}}}}}));
    EXPECT_EQ(view->backgroundColor(), UIColor::colorWithRGBA("#FF0000"));
}


// A first slide whose image is a file of the cache.
nlohmann::json slideWithFile(const std::string& name) {
    // The HTML names the file by its resource key, so the slide can't be shown complete until that
    // file is cached. For hero the key is {{@resource:hero}} and the URL ends in hero.png.
    return nlohmann::json::array({{{"index", 0},
                                   {"html", "<img src='{{@resource:" + name + "}}'>"},
                                   {"resources",
                                    {{{"type", "image"}, {"key", "{{@resource:" + name + "}}"},
                                      {"url", "https://h/" + name + ".png"}}}}}});
}

// Writes (or, with `present` false, deletes) the cached file of a resource and its record.
void placeFile(const Resource& resource, bool present = true) {
    const std::string path = NSFileManager::lruCacheFolderPath() + "/" + resource.cacheFileName();
    // Takes away the file alone: the return comes before the record is touched, so a record added
    // earlier stays in the cache manager. Removing a file that isn't there is no error.
    if (!present) {
        std::filesystem::remove(path);
        return;
    }
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The stream closes at the end of this statement, so the record is added only once the file is
    // written.
    std::ofstream(path, std::ios::binary) << "x";
    LRUCacheManager::shared().add(CacheObject{resource.cacheKey(), "0_" + std::to_string(resource.index),
                                              resource.cacheFileName(), 0, 0});
}

// An ended banner whose first slide lost its file from the cache waits, still ended, under the
// loading overlay; once the cache brings the file back ("full"), it restarts and the overlay
// goes.
TEST_F(BannerContentViewTest, AnEndedBannerMissingAFileRestartsWhenTheFileIsBack) {
    startSession();
    auto banner = makeBanner("14", {{"slides", slideWithFile("hero")}});
    const auto& resource = *banner->slides()[0].resources[0];
    placeFile(resource);
    auto view = readyView(banner);
    int nexts = 0;
    view->showNext = [&] { ++nexts; };
    view->setActive(true);
    view->isActive = true;
    post(*view, "updateTimeline", timeline("start", 5000));
    post(*view, "storyShowNext");
    ASSERT_EQ(nexts, 1);
    ASSERT_TRUE(view->isBannerEnded);

    // Deactivated as the carousel moves on; the file is evicted meanwhile; back to it.
    view->setActive(false);
    // Cleared after setActive(false), which reads the flag: only an active page is paused.
    view->isActive = false;
    placeFile(resource, false);
    newScripts(*view);
    // Activation finds the banner ended but its image gone. The restart is put off, and
    // isBannerEnded is kept so that what follows later is still a restart and not a first start.
    view->setActive(true);
    view->isActive = true;
    EXPECT_TRUE(newScripts(*view).empty()) << "nothing to restart with";
    EXPECT_TRUE(view->placeholder()->isShowing());
    EXPECT_TRUE(view->isBannerEnded);
    // A full report isn't taken at its word; the view looks for the file again and goes on
    // waiting.
    view->fullCacheComplete("14");
    EXPECT_TRUE(newScripts(*view).empty()) << "the file is still missing";

    placeFile(resource);
    view->fullCacheComplete("14");
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{kRestart});
    EXPECT_FALSE(view->placeholder()->isShowing());
    EXPECT_FALSE(view->isBannerEnded);
    view->fullCacheComplete("14");
    EXPECT_TRUE(newScripts(*view).empty()) << "restarted once";
}

// The tear-down stops the page's video reads under way: their answers never reach the page.
TEST_F(BannerContentViewTest, TearDownStopsTheVideoReadsUnderWay) {
    startSession();
    std::string movie(4096, 'm');
    api.route("GET", "/media/movie.mp4", BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    // The start of the movie is in the media cache, so the page may ask for any range of it.
    Resource first;
    first.url = api.url("/media/movie.mp4").absoluteString();
    first.fileName = "movie.mp4";
    first.contentType = "video/mp4";
    first.startRange = 0;
    // The first quarter of the movie: 0 to 1023 of 4096 bytes.
    first.endRange = 1023;
    // Atomic, because the completion may run on another thread than the one pumping below.
    std::atomic<bool> cached{false};
    FFCacheManager::shared().loadData(first, [&](FFCacheResult) { cached = true; });
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [&] {
            // The callback alone isn't enough: the cache's stack must also list a range of the
            // movie before the page may ask for more of it.
            if (!cached) return false;
            for (const auto& entry : FFCacheManager::shared().stack())
                if (entry.key == "movie.mp4" && !entry.ranges.empty()) return true;
            return false;
        },
        10));

    // The banner's slide lists the movie: its page may play it.
    auto view = readyView(makeBanner(
        "16", {{"slides",
                {{{"index", 0},
                  {"html", "<p>slide</p>"},
                  {"resources", {{{"type", "video"}, {"purpose", "vod"}, {"filename", "movie.mp4"}}}}}}}}));
    auto web = view->webView();
    // Fetched while the web view is still attached; the shared pointer lets the test look at the
    // handler after the tear-down.
    auto videos = std::dynamic_pointer_cast<VODAssetsSchemeHandler>(
        web->configuration().urlSchemeHandler(VODAssetsSchemeHandler::scheme));
    ASSERT_TRUE(videos);
    // Answers are held before the request is made, so the read is surely unfinished when tearDown
    // runs.
    api.holdAnswers();
    const auto before = api.requestCount();
    platform::URLRequest request(*platform::URL::make("vod-asset://movie.mp4"));
    // Bytes 3000 to 3009 lie past the cached 0 to 1023 but within the 4096 of the movie, so this
    // read has to go to the network.
    request.setValue("bytes=3000-3009", "Range");
    auto task = WebViewDriver::startSchemeRequest(*web, request);
    ASSERT_TRUE(task);
    ASSERT_TRUE(api.waitForRequests(before + 1)) << "the read waits for the network";
    EXPECT_EQ(videos->taskOperations().size(), 1u);

    view->tearDown();
    EXPECT_TRUE(videos->taskOperations().empty());
    // Released only after the tear-down, then the queues are settled, so a late answer has had its
    // chance to reach the task.
    api.releaseAnswers();
    const auto outcome = platform::QueueDriver::settle();
    EXPECT_TRUE(outcome.settled) << outcome.describe();
    EXPECT_EQ(task->answer().state, platform::URLSchemeTask::State::started) << "never answered";
    EXPECT_FALSE(task->answer().response);
    EXPECT_TRUE(WebViewDriver::schemeTaskViolations(*web).empty());
}

} // namespace
} // namespace kestrevane::testing
