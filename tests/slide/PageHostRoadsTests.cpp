// The story page's own roads under its page host: where a person's link goes, and how the page
// comes back when its content process ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PersonLink.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

class PageHostRoadsTest : public SlidePageTest {
protected:
    static std::size_t showSlideCount(const CurrentStoryView& page, int index) {
        const auto all = scripts(page);
        const auto text = SlideScripts::showSlide("<p>slide " + std::to_string(index) + "</p>");
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }
};

TEST_F(PageHostRoadsTest, APersonsLinkInASlideGoesToTheReaderAsAButton) {
    startSession();
    auto page = makePage(makeStory(storyJSON("11", 2)));
    finishLayout(*page);
    reader->calls.clear();
    personActivatesLink(*page->webView(), "https://elsewhere.example/offer");
    // A link that would run or read something instead of opening it goes nowhere.
    personActivatesLink(*page->webView(), "javascript:alert(1)");
    EXPECT_EQ(reader->calls, std::vector<std::string>{"openLink(https://elsewhere.example/offer, 0)"});
    EXPECT_EQ(WebViewDriver::loads(*page->webView()).size(), 1u) << "nothing else loaded in the page";
}

TEST_F(PageHostRoadsTest, ALostLayoutReloadsOnTheSameSlideThenShowsTheFailureOverlay) {
    startSession();
    auto page = makePage(makeStory(storyJSON("12", 3)));
    finishLayout(*page);
    slideLoadedAnswer(*page);
    page->showNextSlide(0, false);
    slideLoadedAnswer(*page);
    ASSERT_EQ(page->cardIndex(), 1);
    ASSERT_EQ(showSlideCount(*page, 1), 1u);

    // First loss: the layout loads again under the loading overlay, and the slide the page was
    // on is pushed into it.
    WebViewDriver::terminateWebContentProcess(*page->webView());
    pump();
    EXPECT_EQ(WebViewDriver::loads(*page->webView()).size(), 2u);
    EXPECT_TRUE(page->placeholder()->isShowing());
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
    finishLayout(*page);
    EXPECT_EQ(showSlideCount(*page, 1), 2u);
    slideLoadedAnswer(*page);
    EXPECT_FALSE(page->placeholder()->isShowing());

    // A second loss soon after: the failure overlay waits for the person's refresh button,
    // which loads the layout again.
    advance(PageHost::reloadWindow / 2);
    WebViewDriver::terminateWebContentProcess(*page->webView());
    pump();
    EXPECT_EQ(WebViewDriver::loads(*page->webView()).size(), 2u);
    EXPECT_TRUE(page->refreshPlaceholder()->isShowing());
    page->refreshButtonView()->sendActions(platform::ControlEvent::touchUpInside);
    pump();
    EXPECT_EQ(WebViewDriver::loads(*page->webView()).size(), 3u);
}

} // namespace
} // namespace kestrevane::testing
