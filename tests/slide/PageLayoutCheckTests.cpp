// What a slide page lays out, checked as a user would meet it: every button inside the screen
// and large enough for a finger, every text shown whole or truncated, for each place of the
// close button and for each set of panel buttons under the slide; the shading under the
// timeline bars at every width of the page.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

class PageLayoutCheckTest : public SlidePageTest {};

TEST_F(PageLayoutCheckTest, EveryPlaceOfTheCloseButtonPassesTheLayoutCheck) {
    struct Case {
        ClosePosition close;
        bool gradient;
    };
    const std::vector<Case> cases = {
        {ClosePosition::right, true},
        {ClosePosition::left, false},
        {ClosePosition::bottomRight, true},
        {ClosePosition::bottomLeft, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "close at " << rawValue(c.close) << ", gradient " << c.gradient);
        Kestrevane::shared().closeButtonPosition = c.close;
        Kestrevane::shared().timerGradientEnable = c.gradient;
        auto page = makePage(makeStory(storyJSON("101", 3)));
        finishLayout(*page);
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        page->removeFromSuperview();
    }
}

TEST_F(PageLayoutCheckTest, EverySetOfPanelButtonsPassesTheLayoutCheck) {
    struct Case {
        const char* what;
        bool anonymous;
        std::optional<PanelSettings> panel;
        nlohmann::json flags;
    };
    const nlohmann::json all = {
        {"like_functional", true}, {"favorite_functional", true}, {"share_functional", true}, {"has_audio", true}};
    const std::vector<Case> cases = {
        {"every button", false, PanelSettings{true, true, true}, all},
        {"like and dislike only", false, PanelSettings{true, false, false}, {{"like_functional", true}}},
        {"share only", false, PanelSettings{false, false, true}, {{"share_functional", true}}},
        {"sound only", false, std::nullopt, {{"has_audio", true}}},
        {"anonymous: sound and share", true, PanelSettings{true, true, true}, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry().isAnonymous = c.anonymous;
        auto page = makePage(makeStory(storyJSON("101", 3, c.flags)), c.panel);
        finishLayout(*page);
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        for (const auto& button : {page->likeButtonView(), page->dislikeButtonView(), page->favoriteButtonView(),
                                   page->shareButtonView(), page->soundButtonView()}) {
            if (!button) continue;
            EXPECT_EQ(button->bounds().width(), 40);
            EXPECT_EQ(button->bounds().height(), 40);
        }
        page->removeFromSuperview();
    }
}

// The shading under the timeline bars spans the page from edge to edge at every width the page
// takes, wider or narrower than the main screen, and keeps the height it is given.
TEST_F(PageLayoutCheckTest, TheTimelineShadingSpansThePageAtEveryWidth) {
    Kestrevane::shared().timerGradientEnable = true;
    const double screenWidth = platform::Screen::main().bounds().width();
    auto page = makePage(makeStory(storyJSON("101", 3)));
    finishLayout(*page);
    for (const double width : {screenWidth + 15, screenWidth - 55, 1024.0, screenWidth}) {
        SCOPED_TRACE(::testing::Message() << "page " << width << " wide");
        page->setFrame({0, 0, width, 844});
        window->layoutIfNeeded();
        ASSERT_TRUE(page->gradient());
        std::shared_ptr<platform::GradientLayer> shading;
        for (const auto& sublayer : page->gradient()->layer()->sublayers()) {
            if (auto gradient = std::dynamic_pointer_cast<platform::GradientLayer>(sublayer)) shading = gradient;
        }
        ASSERT_TRUE(shading);
        const platform::Rect inPage = page->gradient()->convert(shading->frame(), page.get());
        EXPECT_DOUBLE_EQ(inPage.minX(), 0);
        EXPECT_DOUBLE_EQ(inPage.width(), width);
        EXPECT_DOUBLE_EQ(shading->frame().height(), Kestrevane::shared().timerGradient.height);
    }
}

} // namespace
} // namespace kestrevane::testing
