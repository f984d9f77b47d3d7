// The banner view's own roads under its page host: where a person's link goes, which media its
// page may play, and how the page comes back when its content process ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PersonLink.h"
#include "tests/banners/BannerPageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

class BannerPageHostTest : public BannerPageTest {};

TEST_F(BannerPageHostTest, APersonsLinkGoesToTheBannersAction) {
    startSession();
    auto view = readyView(makeBanner("61"));
    std::vector<std::string> actions;
    view->onActionWith = [&](const std::string& link) { actions.push_back(link); };
    EXPECT_EQ(personActivatesLink(*view->webView(), "https://shop.example/61"), platform::NavigationActionPolicy::cancel);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(actions, std::vector<std::string>{"https://shop.example/61"});
    EXPECT_EQ(bannerEvents, std::vector<std::string>{"click:61:https://shop.example/61"});
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 1u) << "nothing else loaded in the page";
    view->tearDown();
}

// The page's "vod-asset" handler asks its banner: only the media the banner's slides list is
// the page's, and it follows the banner the view shows.
TEST_F(BannerPageHostTest, ThePageServesOnlyItsOwnBannersMedia) {
    startSession();
    const nlohmann::json media = {{"slides",
                                   {{{"index", 0},
                                     {"html", "<p>slide</p>"},
                                     {"resources",
                                      {{{"slide_index", 0}, {"type", "video"}, {"purpose", "vod"},
                                        {"filename", "own.mp4"}, {"url", "https://cdn.invalid/own.mp4"}}}}}}}};
    auto view = makeView(makeBanner("62", media));
    // Refused at once, as an unknown file is: no read of the media cache is started.
    auto refused = [&](const std::string& name) {
        platform::URLRequest request(*platform::URL::make("vod-asset://" + name));
        request.setValue("bytes=0-1", "Range");
        const auto task = WebViewDriver::startSchemeRequest(*view->webView(), request);
        return task && task->state() == platform::URLSchemeTask::State::failed &&
               view->vodAssetsSchemeHandler()->taskOperations().empty();
    };
    EXPECT_TRUE(refused("other.mp4")) << "another banner's media";
    // Its own media is read (from the cache, which has no entry for it here).
    platform::URLRequest own(*platform::URL::make("vod-asset://own.mp4"));
    own.setValue("bytes=0-1", "Range");
    auto task = WebViewDriver::startSchemeRequest(*view->webView(), own);
    ASSERT_TRUE(task);
    EXPECT_EQ(view->vodAssetsSchemeHandler()->taskOperations().size(), 1u) << "a read was started";
    WebViewDriver::stopSchemeTask(*view->webView(), task);

    view->update(makeBanner("63"));
    EXPECT_TRUE(refused("own.mp4")) << "the banner shown before's media";
    view->tearDown();
}

TEST_F(BannerPageHostTest, ALostPageReloadsOnceThenShowsTheRefreshOverlay) {
    startSession();
    auto view = readyView(makeBanner("64"));
    std::vector<std::string> failures;
    view->KSVBannerFailure = [&](const std::string& text) { failures.push_back(text); };

    WebViewDriver::terminateWebContentProcess(*view->webView());
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 2u) << "the page loads again";
    EXPECT_TRUE(view->placeholder()->isShowing());
    EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
    EXPECT_TRUE(failures.empty());
    WebViewDriver::finishNavigation(*view->webView());
    post(*view, "storyRenderReady");
    const auto sent = newScripts(*view);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("show_slide(", 0) == 0; }), 1)
        << "the slide is sent to the new page";
    post(*view, "storyLoaded");
    EXPECT_FALSE(view->placeholder()->isShowing());

    platform::MainQueue::shared().advance(1);
    WebViewDriver::terminateWebContentProcess(*view->webView());
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 2u);
    EXPECT_TRUE(view->refreshPlaceholder()->isShowing());
    EXPECT_EQ(failures, std::vector<std::string>{"Banner cache Failure"});
    view->tearDown();
}

} // namespace
} // namespace kestrevane::testing
