// What a slide page lays out, checked as a user would meet it: every button inside the screen
// and large enough for a finger, every text shown whole or truncated, for each place of the
// close button and for each set of panel buttons under the slide.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/PanelSettings.h"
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

} // namespace
} // namespace kestrevane::testing
