// The message view's own roads under its page host: where a person's link goes, and how the
// page comes back when its content process ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PersonLink.h"
#include "tests/messages/MessageViewTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

class IAMPageHostTest : public MessageViewTest {};

// Counts the scripts that begin with the call: rfind from position 0 can match nowhere but at the
// start, so a script that merely contains the text further in is not counted.
std::size_t slidesSent(const std::vector<std::string>& scripts) {
    return static_cast<std::size_t>(std::count_if(scripts.begin(), scripts.end(), [](const std::string& script) {
        return script.rfind("show_slide(", 0) == 0;
    }));
}

TEST_F(IAMPageHostTest, APersonsLinkGoesToTheHostsActionAsAButton) {
    auto view = loadedView(makeMessage());
    EXPECT_EQ(personActivatesLink(*view->webView(), "https://shop.example/a"), platform::NavigationActionPolicy::cancel);
    // The policy above is the direct answer to the link; the host's events are read once the main
    // queue has drained.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(hostEvents, (std::vector<std::string>{"action:button:https://shop.example/a", "click:17:https://shop.example/a"}));
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 1u) << "nothing else loaded in the page";
    view->tearDown();
}

TEST_F(IAMPageHostTest, ALostPageReloadsOnceThenShowsTheRefreshOverlay) {
    auto view = loadedView(makeMessage());
    std::vector<std::string> failures;
    view->IAMRenderFailure = [&](const std::string& text) { failures.push_back(text); };

    WebViewDriver::terminateWebContentProcess(*view->webView());
    platform::MainQueue::shared().runUntilIdle();
    // The count includes the first load, so 2 means one reload.
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 2u) << "the page loads again";
    EXPECT_TRUE(view->placeholder()->isShowing());
    EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
    EXPECT_TRUE(failures.empty()) << "a page that comes back is no failure";
    // The reloaded page has to announce itself again: storyRenderReady brings the slide to it, and
    // storyLoaded takes the placeholder away.
    post(*view, "storyRenderReady", nullptr);
    EXPECT_EQ(slidesSent(newScripts(*view)), 1u) << "the slide is sent to the new page";
    post(*view, "storyLoaded", nullptr);
    EXPECT_FALSE(view->placeholder()->isShowing());

    // One second passes before the page is lost again. The load count then stays at 2: this loss
    // is answered with the refresh overlay and one failure text instead of a third load.
    platform::MainQueue::shared().advance(1);
    WebViewDriver::terminateWebContentProcess(*view->webView());
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(WebViewDriver::loads(*view->webView()).size(), 2u);
    EXPECT_TRUE(view->refreshPlaceholder()->isShowing());
    EXPECT_EQ(failures, std::vector<std::string>{"IAM page load Failure"});
    view->tearDown();
}

} // namespace
} // namespace kestrevane::testing
