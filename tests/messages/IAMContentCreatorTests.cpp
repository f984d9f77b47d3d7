// The builders of a message's views, as the frames their constraints resolve to in a window
// with a notch (top safe area 44).
#include <gtest/gtest.h>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMContentCreator.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "testing/gtest/TestEnvironment.h"

namespace kestrevane {
namespace {

using platform::Rect;
using platform::View;

// Fills all three handler roles with one object, so the web view test can compare each role
// against the same pointer. Only the script message callback is overridden, and it ignores its
// input; the two delegate bases keep whatever defaults they have.
class StubMessageContent : public platform::ScriptMessageHandler,
                           public platform::NavigationDelegate,
                           public platform::ScrollViewDelegate {
public:
    void userContentController(platform::UserContentController&, const platform::ScriptMessage&) override {}
};

class IAMContentCreatorTest : public ::testing::Test {
protected:
    // The screen has to be configured before the window is created, because the window takes its
    // size from the screen's bounds at that moment.
    void SetUp() override {
        testing::resetTestEnvironment();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        platform::Screen::main().configure({375, 812}, 3);
        window_ = platform::Window::create(platform::Screen::main().bounds());
        // The first value is the top inset. The close button test depends on it: 44 plus a margin
        // of 8 puts the button at y = 52.
        window_->setSafeAreaInsets({44, 0, 34, 0});
        container_ = View::create(Rect(0, 0, 375, 812));
        window_->addSubview(container_);
    }
    // Installing a fresh shared object drops hooks a test left on the old one. The close button
    // test needs this, as its icon hook holds a reference to a local counter that is gone once the
    // test body returns.
    void TearDown() override {
        window_.reset();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        testing::resetTestEnvironment();
    }

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<View> container_;
};

TEST_F(IAMContentCreatorTest, WebViewFillsTheCardAndNeverScrolls) {
    auto content = std::make_shared<StubMessageContent>();
    auto assets = std::make_shared<AssetsSchemeHandler>([] {});
    auto vod = std::make_shared<VODAssetsSchemeHandler>();
    const std::vector<std::string> names{"storyRenderReady", "storyLoaded", "closeStory"};
    auto webView = IAMContentCreator::makeWebView(container_, IAMWebViewHandlers{content, content, content}, names, assets, vod);
    container_->layoutIfNeeded();

    EXPECT_EQ(webView->frame(), Rect(0, 0, 375, 812));
    const auto& configuration = webView->configuration();
    // Compares whole vectors, so a missing, extra or reordered name fails here.
    EXPECT_EQ(configuration.userContentController()->handlerNames(), names);
    for (const auto& name : names) EXPECT_EQ(configuration.userContentController()->handler(name), content);
    EXPECT_EQ(configuration.urlSchemeHandler("story-asset"), assets);
    EXPECT_EQ(configuration.urlSchemeHandler("vod-asset"), vod);
    EXPECT_TRUE(configuration.allowsInlineMediaPlayback());
    EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback(), platform::AudiovisualMediaTypes::none);
    EXPECT_EQ(webView->navigationDelegate(), content);
    EXPECT_EQ(webView->scrollView()->delegate(), content);
    EXPECT_FALSE(webView->scrollView()->isScrollEnabled());
    EXPECT_FALSE(webView->isOpaque());
    EXPECT_EQ(webView->backgroundColor(), platform::Color::clear());
    EXPECT_TRUE(webView->layer()->masksToBounds());
#ifdef NDEBUG
    EXPECT_FALSE(webView->isInspectable()) << "a shipped message is closed to the web inspector";
#else
    EXPECT_TRUE(webView->isInspectable());
#endif
    // The content view is not kept alive by its own web view.
    std::weak_ptr<StubMessageContent> weak = content;
    // This drops the test's own strong reference while the web view is still alive. The handlers
    // struct was a temporary that ended with the call, so a strong reference held by the web view
    // or its configuration would keep the object from expiring.
    content.reset();
    EXPECT_TRUE(weak.expired());
}

// The bar's numbers are top, width and height. The handle is centred, so a width of 32 gives x =
// (375 - 32) / 2 = 171.5, and its radius is half the shorter side: 4 / 2 = 2 for the first case, 6
// / 2 = 3 for the tall one. Negative values clamp to 0, which leaves an empty frame at the middle,
// 187.5.
TEST_F(IAMContentCreatorTest, SheetHandleTakesTheServersSizeAndColour) {
    struct Case {
        const char* what;
        IAMCloseBar bar;
        Rect frame;
        double radius;
    };
    const std::vector<Case> cases{
        {"32 x 4, 4 below the top", {4, 32, 4, "#FF000080"}, Rect(171.5, 4, 32, 4), 2},
        {"a tall thin bar rounds by its width", {10, 6, 20, "#00FF00"}, Rect(184.5, 10, 6, 20), 3},
        {"negative numbers count as 0", {-5, -32, -4, "#FFFFFF"}, Rect(187.5, 0, 0, 0), 0},
    };
    for (const auto& c : cases) {
        auto card = View::create(Rect(0, 0, 375, 300));
        // The card starts at the window's top edge, yet the expected y is the bar's own top value:
        // the handle is measured from the card, not from the 44-point safe area.
        window_->addSubview(card);
        auto line = IAMContentCreator::makeSheetHandle(card, c.bar);
        card->layoutIfNeeded();
        EXPECT_EQ(line->superview(), card) << c.what;
        EXPECT_EQ(line->frame(), c.frame) << c.what;
        EXPECT_EQ(line->layer()->cornerRadius(), c.radius) << c.what;
        // Both sides go through the same colour conversion, so this checks that the server's
        // string is passed on, not how it is parsed.
        EXPECT_EQ(line->backgroundColor(), UIColor::colorWithRGBA(c.bar.color)) << c.what;
        EXPECT_TRUE(line->clipsToBounds()) << c.what;
    }
}

// Leading and trailing follow the card's layout direction. The left position is x = 8 and the
// right one 375 - 8 - 40 = 327; right to left swaps them.
TEST_F(IAMContentCreatorTest, CloseButtonSitsInsideTheSafeAreaOnItsSide) {
    struct Case {
        const char* what;
        IAMClosePosition position;
        platform::SemanticContentAttribute direction;
        double x;
    };
    const std::vector<Case> cases{
        {"leading", IAMClosePosition::leading, platform::SemanticContentAttribute::unspecified, 8},
        {"trailing", IAMClosePosition::trailing, platform::SemanticContentAttribute::unspecified, 375 - 8 - 40},
        {"leading, right to left", IAMClosePosition::leading, platform::SemanticContentAttribute::forceRightToLeft,
         375 - 8 - 40},
        {"trailing, right to left", IAMClosePosition::trailing, platform::SemanticContentAttribute::forceRightToLeft, 8},
    };
    int icons = 0;
    // The hook counts its calls and returns no view, so the button must also keep its 40 by 40
    // frame and answer taps without an icon.
    Kestrevane::shared().closeReaderIconView = [&icons]() -> std::shared_ptr<IconViewProtocol> {
        ++icons;
        return nullptr;
    };
    for (const auto& c : cases) {
        auto card = View::create(Rect(0, 0, 375, 812));
        // Set before the button is built, so the direction is in place for both its constraints
        // and the layout pass.
        card->setSemanticContentAttribute(c.direction);
        window_->addSubview(card);
        int taps = 0;
        auto button = IAMContentCreator::makeCloseButton(card, c.position, this, [&taps](platform::Control&) { ++taps; });
        card->layoutIfNeeded();
        EXPECT_EQ(button->frame(), Rect(c.x, 44 + 8, 40, 40)) << c.what;
        // The count is read on the next line, so the action has to run inside this call.
        button->sendActions(platform::ControlEvent::touchUpInside);
        EXPECT_EQ(taps, 1) << c.what;
    }
    EXPECT_EQ(icons, 4) << "each button gets an icon view of its own";
}

} // namespace
} // namespace kestrevane
