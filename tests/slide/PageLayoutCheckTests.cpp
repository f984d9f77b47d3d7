// What a slide page lays out, checked as a user would meet it: every button inside the screen
// and large enough for a finger, every text shown whole or truncated, for each place of the
// close button.
#include <gtest/gtest.h>

#include <vector>

#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/ui/Window.h"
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

} // namespace
} // namespace kestrevane::testing
