// Scroll views: the delegate sequence of a scripted drag (with paging and a delegate that
// moves the target), animated offsets on the clock, and visibility scrolling.
#include <gtest/gtest.h>

#include <cmath>

#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "testing/platform/ui/GestureDriver.h"
#include "testing/platform/ui/ScrollDriver.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

class RecordingScrollDelegate : public ScrollViewDelegate {
public:
    Log log;
    int scrolls = 0;
    std::optional<Point> overrideTarget;
    Point proposedTarget;
    Point velocity;
    void scrollViewDidScroll(ScrollView&) override {
        if (log.empty() || log.back() != "didScroll") log.push_back("didScroll");
        ++scrolls;
    }
    void scrollViewWillBeginDragging(ScrollView& s) override {
        log.push_back(std::string("willBeginDragging(dragging=") + (s.isDragging() ? "1" : "0") + ")");
    }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point& target) override {
        log.push_back("willEndDragging");
        velocity = v;
        proposedTarget = target;
        if (overrideTarget) target = *overrideTarget;
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(std::string("didEndDragging(") + (decelerate ? "true" : "false") + ")");
    }
    void scrollViewWillBeginDecelerating(ScrollView& s) override {
        log.push_back(std::string("willBeginDecelerating(decelerating=") + (s.isDecelerating() ? "1" : "0") + ")");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("didEndScrollingAnimation"); }
};

class UiScrollView : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 300, 500));
        scroll->setContentSize({1500, 500});
        scroll->setDelegate(delegate);
    }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<RecordingScrollDelegate> delegate = std::make_shared<RecordingScrollDelegate>();
};

TEST_F(UiScrollView, PagedDragSnapsToTheNextPageThroughThePlatformSequence) {
    scroll->setPagingEnabled(true);
    ScrollDriver::drag(*scroll, {-100, 0}, {0.8, 0});
    EXPECT_EQ(delegate->log, (Log{"willBeginDragging(dragging=1)", "didScroll", "willEndDragging",
                                  "didEndDragging(true)", "willBeginDecelerating(decelerating=1)"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
    EXPECT_EQ(delegate->proposedTarget, (Point{300, 0})) << "the next page in the direction of the velocity";
    EXPECT_EQ(delegate->velocity, (Point{0.8, 0}));
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_TRUE(scroll->isDecelerating());
    advance(ScrollView::pagingAnimationDuration + 0.02);
    EXPECT_EQ(delegate->log.back(), "didEndDecelerating");
    EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
    EXPECT_FALSE(scroll->isDecelerating());

    // A slow release short of half a page returns; a fast one never skips more than a page.
    delegate->log.clear();
    ScrollDriver::drag(*scroll, {-100, 0}, {0, 0});
    EXPECT_EQ(delegate->proposedTarget, (Point{300, 0}));
    advance(1);
    ScrollDriver::drag(*scroll, {-500, 0}, {5, 0});
    EXPECT_EQ(delegate->proposedTarget, (Point{600, 0}));
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 0}));
}

TEST_F(UiScrollView, TheDelegateMayMoveTheTargetAndAReleaseAtRestDoesNotDecelerate) {
    delegate->overrideTarget = Point{450, 0};
    ScrollDriver::drag(*scroll, {-50, 0}, {1, 0});
    EXPECT_NEAR(delegate->proposedTarget.x, 50 + 1 * 0.998 / 0.002, 1e-6) << "offset + velocity × rate / (1 − rate)";
    advance(3);
    EXPECT_EQ(scroll->contentOffset(), (Point{450, 0}));
    EXPECT_EQ(delegate->log.back(), "didEndDecelerating");

    delegate->overrideTarget.reset();
    delegate->log.clear();
    ScrollDriver::drag(*scroll, {-10, 0}, {0, 0});
    EXPECT_EQ(delegate->log, (Log{"willBeginDragging(dragging=1)", "didScroll", "willEndDragging",
                                  "didEndDragging(false)"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{460, 0}));

    // Past the end the content follows at half rate and springs back on release.
    delegate->log.clear();
    scroll->setContentOffset({1200, 0});
    ScrollDriver::drag(*scroll, {-100, 0}, {0, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{1250, 0}));
    EXPECT_EQ(delegate->proposedTarget, (Point{1200, 0}));
    advance(3);
    EXPECT_EQ(scroll->contentOffset(), (Point{1200, 0}));
}

TEST_F(UiScrollView, AnimatedOffsetsScrollOnTheClockAndVisibilityScrollsAsLittleAsNeeded) {
    scroll->setContentOffset({600, 0}, true);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    advance(0.1);
    EXPECT_GT(scroll->contentOffset().x, 0);
    EXPECT_LT(scroll->contentOffset().x, 600);
    advance(0.25);
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 0}));
    EXPECT_EQ(delegate->log, (Log{"didScroll", "didEndScrollingAnimation"}));
    EXPECT_EQ(delegate->scrolls, int(std::lround(ScrollView::scrollAnimationDuration * 60)));

    delegate->log.clear();
    scroll->scrollRectToVisible(Rect(1000, 0, 100, 10), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{800, 0}));
    scroll->scrollRectToVisible(Rect(850, 0, 100, 10), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{800, 0})) << "already visible";
    scroll->scrollRectToVisible(Rect(100, 0, 100, 10), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));

    // A new offset stops a running animation without its end call.
    delegate->log.clear();
    scroll->setContentOffset({0, 0}, true);
    advance(0.05);
    scroll->setContentOffset({10, 0});
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{10, 0}));
    EXPECT_EQ(delegate->log, (Log{"didScroll"}));
}

TEST_F(UiScrollView, ThePanRecognizerDragsTheContent) {
    auto window = makeWindow();
    window->addSubview(scroll);
    scroll->panGestureRecognizer();
    GestureDriver::pan(scroll, {{{200, 100}, 0}, {{150, 100}, 0.05}, {{100, 100}, 0.1}});
    EXPECT_EQ(delegate->log.front(), "willBeginDragging(dragging=1)");
    EXPECT_NEAR(delegate->velocity.x, 1.0, 1e-9) << "finger left at 1000 pt/s is +1 pt/ms of scroll";
    EXPECT_NEAR(delegate->proposedTarget.x, 100 + 1 * 0.998 / 0.002, 1e-6);
}

} // namespace
} // namespace kestrevane::platform::uitest
