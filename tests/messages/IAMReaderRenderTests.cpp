// A ready message renders out of sight before its reader comes on screen; a render that ends
// without the page (failure, time-out, the reader gone) fails the show; a message replaced
// while it is still on its way leaves one reader behind.
#include <gtest/gtest.h>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMContentPreloader.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/messages/MessageShowTestSupport.h"

namespace kestrevane::testing {
namespace {

class MessageRenderTest : public InAppMessageShowTest {
public:
    /// Starts a show by id without driving it; the answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> startShow(const std::string& id) {
        auto answer = std::make_shared<std::optional<bool>>();
        Kestrevane::shared().showInAppMessageWith(id, false, [this, answer, id](bool shown) {
            journal.add("done:" + id + ":" + (shown ? "true" : "false"));
            *answer = shown;
        });
        return answer;
    }
    static void advance(double seconds) {
        platform::MainQueue::shared().advance(seconds);
        platform::MainQueue::shared().runUntilIdle();
    }
};

// The page draws in a hidden window; the reader comes on screen only once the slide has
// loaded, with the web view back in place; nothing of the render stays behind.
TEST_F(MessageRenderTest, AReadyMessageComesOnScreenRendered) {
    preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"type", 2}})}));
    auto answer = startShow("17");
    advance(1);
    auto reader = currentReader();
    ASSERT_TRUE(reader);
    auto content = reader->contentView();
    auto page = content->webView();
    ASSERT_TRUE(content->IAMRenderReady) << "a ready message renders first";
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(root->presentedViewController()) << "not presented before the page rendered";
    std::weak_ptr<platform::Window> offScreen = page->window();
    ASSERT_FALSE(offScreen.expired());
    EXPECT_NE(offScreen.lock(), window);
    EXPECT_EQ(offScreen.lock()->alpha(), 0);
    EXPECT_GT(offScreen.lock()->windowLevel(), platform::Window::Level::alert);
    EXPECT_FALSE(offScreen.lock()->isKeyWindow());
    EXPECT_TRUE(page->isHidden());

    platform::WebViewDriver::postScriptMessage(*page, "storyRenderReady", nullptr);
    platform::WebViewDriver::postScriptMessage(*page, "storyLoaded", nullptr);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(page->superview(), content) << "back in place before the reader presents itself";
    EXPECT_FALSE(page->isHidden());
    int pinned = 0;
    for (const auto& constraint : content->constraints()) {
        const auto first = constraint->firstItem();
        const auto second = constraint->secondItem();
        const bool between = (first == page && second == content) || (first == content && second == page);
        if (constraint->isActive() && between && constraint->constant() == 0) ++pinned;
    }
    EXPECT_EQ(pinned, 4) << "pinned to the content view's four edges";
    for (int i = 0; i < 20 && !answer->has_value(); ++i) advance(0.1);
    ASSERT_EQ(*answer, true);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"willShow", "done:17:true", "iam:show:17"}));
    EXPECT_EQ(root->presentedViewController(), reader);
    EXPECT_TRUE(offScreen.expired()) << "the off-screen window is released";
    EXPECT_FALSE(content->IAMRenderReady);
    EXPECT_FALSE(content->IAMRenderFailure);
    EXPECT_FALSE(CacheManager::shared().prefabList) << "a cached message starts no content caching";

    // A later report of the page changes nothing.
    journal.clear();
    platform::WebViewDriver::postScriptMessage(*page, "storyLoaded", nullptr);
    advance(1);
    EXPECT_EQ(page->superview(), content);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{});
}

TEST_F(MessageRenderTest, ARenderThatEndsWithoutThePageFailsTheShow) {
    const std::string prefix = "event:inAppMessageFailure:";
    struct Case {
        const char* what;
        std::function<void(IAMReader&)> end;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        // A page that loses its process is loaded again once; lost again, the render fails.
        {"the page fails",
         [](IAMReader& r) {
             auto& web = *r.contentView()->webView();
             platform::WebViewDriver::terminateWebContentProcess(web);
             platform::MainQueue::shared().runUntilIdle();
             platform::WebViewDriver::terminateWebContentProcess(web);
         },
         {"done:17:false", prefix + description(PreloadError{PreloadError::Kind::webViewError, "IAM page load Failure"})}},
        {"the page never answers",
         [](IAMReader&) {
             advance(IAMContentPreloader::renderTimeout - 1.5);
             EXPECT_TRUE(currentReader()) << "still waiting just before the time-out";
             advance(1);
         },
         {"done:17:false",
          prefix + description(PreloadError{PreloadError::Kind::webViewError, IAMContentPreloader::timeoutText})}},
        {"the host closes the reader mid-render", [](IAMReader&) { Kestrevane::shared().closeReader([] {}); },
         {"done:17:false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"frequency_limit", 0}})}));
        auto answer = startShow("17");
        advance(0.5);
        std::weak_ptr<IAMReader> reader = currentReader();
        ASSERT_FALSE(reader.expired());
        std::weak_ptr<IAMContentView> content = reader.lock()->contentView();
        std::weak_ptr<platform::Window> offScreen = content.lock()->webView()->window();
        c.end(*reader.lock());
        advance(1);
        EXPECT_EQ(*answer, false);
        EXPECT_EQ(journal.entries(), c.heard);
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_TRUE(reader.expired()) << "the reader is freed";
        EXPECT_TRUE(content.expired()) << "its content view is freed";
        EXPECT_TRUE(offScreen.expired()) << "the off-screen window is freed";
        // The clock running out later does nothing more.
        advance(IAMContentPreloader::renderTimeout);
        EXPECT_EQ(journal.entries(), c.heard);
        journal.clear();
    }
}

// A second show while the first message is still on its way (rendering, or being presented):
// one reader stays, the one of the second message; each show answers once.
TEST_F(MessageRenderTest, AMessageReplacedOnItsWayLeavesOneReader) {
    struct Case {
        const char* what;
        bool rendered;  // the first page finished rendering before the second show
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"while it renders", false, {"done:17:false", "willShow", "done:18:true", "iam:show:18"}},
        {"while it is presented", true,
         {"willShow", "done:17:true", "iam:show:17", "didClose", "iam:close:17", "willShow", "done:18:true",
          "iam:show:18"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"frequency_limit", 0}}),
                                               showMessageJSON(18, {{"frequency_limit", 0}})}));
        auto first = startShow("17");
        platform::MainQueue::shared().runUntilIdle();
        std::weak_ptr<IAMReader> firstReader = currentReader();
        ASSERT_FALSE(firstReader.expired());
        if (c.rendered) {
            renderPendingPage();
            ASSERT_TRUE(firstReader.lock()->isBeingPresented());
        }
        auto second = startShow("18");
        for (int i = 0; i < 50 && !second->has_value(); ++i) {
            renderPendingPage();
            advance(0.1);
        }
        advance(1);
        EXPECT_TRUE(first->has_value());
        EXPECT_EQ(*second, true);
        EXPECT_EQ(journal.entries(), c.heard);
        EXPECT_TRUE(firstReader.expired()) << "the first reader is freed";
        auto reader = currentReader();
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->contentView()->currentMessage()->serverID(), "18");
        EXPECT_EQ(root->presentedViewController(), reader) << "one reader on screen, the recorded one";
        EXPECT_FALSE(reader->presentedViewController());
        reader->dismissForAPI({});
        advance(1);
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        journal.clear();
    }
}

} // namespace
} // namespace kestrevane::testing
