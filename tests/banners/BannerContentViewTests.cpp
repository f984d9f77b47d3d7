// The banner page: its load, its playback through the carousel's calls and the page's own
// reports, the content cache's events, failures and the refresh retry, reuse and tear-down,
// and its background.
#include <gtest/gtest.h>

#include <fstream>

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/banners/BannerPageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

class BannerContentViewTest : public BannerPageTest {};

const std::string kStart = R"(story_slide_start('{"muted": true}');)";
const std::string kRestart = R"(story_slide_restart('{"muted": true}');)";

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
    EXPECT_EQ(loads[0].request.url.path(), NSFileManager::lruCacheFolderPath() + "/bn_7_5.html");
    ASSERT_TRUE(view->placeholder()->isShowing());

    WebViewDriver::finishNavigation(*view->webView());
    view->setActive(true);
    view->isActive = true;
    post(*view, "storyRenderReady");
    post(*view, "storyRenderReady");
    post(*view, "storyLoaded");
    EXPECT_FALSE(view->placeholder()->isShowing());
    post(*view, "storyStarted");
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(LocalDataManager::shared().hasShownBanner("7"));
    post(*view, "updateTimeline", timeline("start", 1000));
    EXPECT_EQ(view->bannerState, BannerViewState::play);
    platform::MainQueue::shared().advance(1.01);
    post(*view, "storyShowNext");
    EXPECT_EQ(nexts, 1);
    EXPECT_TRUE(view->isBannerEnded);
    EXPECT_EQ(view->bannerState, BannerViewState::stop);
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
        auto view = c.loaded ? readyView(banner) : makeView(banner);
        newScripts(*view);
        int nexts = 0;
        view->showNext = [&] { ++nexts; };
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
    post(*view, "storyShowNext");
    view->isActive = true;
    view->showNext = [] {};
    post(*view, "storyShowNext");
    ASSERT_TRUE(view->isBannerEnded);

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

    auto cached = [](const std::string& type, const std::string& name) {
        auto resource = Resource::decode({{"type", type}, {"key", "{{@resource:" + name + "}}"},
                                          {"url", "https://h/" + name}});
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource->cacheFileName(), std::ios::binary) << "x";
        LRUCacheManager::shared().add(CacheObject{resource->cacheKey(), "0_3", resource->cacheFileName(), 0, 0});
        return resource;
    };
    auto image = cached("image", "a'b.png");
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
    makeBanner("9");
    view->assetsManagerUpdate(StoryAssetsState::process);
    EXPECT_TRUE(WebViewDriver::loads(*view->webView()).empty()) << "assets not complete";
    view->storyContentComplete("9");
    view->storyContentComplete("9");
    view->cardCacheComplete("9", 0);
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 1u);
}

TEST_F(BannerContentViewTest, TheRefreshButtonRetriesAPageThatFailedToLoad) {
    startSession();
    auto view = makeView(makeBanner("5"));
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
    post(*view, "updateTimeline", timeline("start", 0, false, true));
    EXPECT_TRUE(view->refreshPlaceholder()->isShowing());
    EXPECT_EQ(newScripts(*view).back(), "(function(){clear_slide('0');})()");
    button.sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{R"(show_slide('<p>slide</p>');)"})
        << "the cleared slide is sent again";
}

TEST_F(BannerContentViewTest, TearDownLeavesNoHandlerOrCallbackAndStopsThePage) {
    startSession();
    auto view = readyView(makeBanner("6"));
    auto web = view->webView();
    view->showNext = [] {};
    view->contentLoaded = [] {};
    view->tearDown();
    EXPECT_EQ(WebViewDriver::javaScriptLog(*web).back(), R"(story_slide_stop('{"prepareForRestart": false}');)");
    EXPECT_FALSE(view->webView());
    EXPECT_FALSE(view->showNext || view->contentLoaded || view->onActionWith);
    WebViewDriver::postScriptMessage(*web, "storyShowNext", nullptr);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(web->configuration().userContentController()->droppedMessages().size(), 1u);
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
    EXPECT_EQ(view->backgroundColor(), platform::Color::clear());

    view->update(makeBanner("11"));
    EXPECT_EQ(gradientLayers(*view), 0u);
    EXPECT_EQ(view->backgroundColor(), platform::Color::white());

    view->update(makeBanner("12", {{"appearance", {{"background", {{"alpha", 0}, {"solid", "#FF0000"}}}}}}));
    EXPECT_EQ(view->backgroundColor(), platform::Color::clear());
    view->update(makeBanner("13", {{"appearance", {{"background", {{"alpha", 0.5}, {"solid", "#FF0000"}}}}}}));
    EXPECT_EQ(view->backgroundColor(), UIColor::colorWithRGBA("#FF0000"));
}

} // namespace
} // namespace kestrevane::testing
