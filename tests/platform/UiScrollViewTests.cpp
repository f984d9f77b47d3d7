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

// Scroll views are moved by scripted drags, touch sequences and direct calls, while a delegate
// records the calls it gets and the numbers passed with them. A drag ends in a proposed resting
// offset, which the delegate may replace, and the remaining movement then runs on the virtual
// clock. Tests therefore check the state at release first, advance the clock, and check the
// resting offset after that. The fixture's scroll view and delegate are shared within a test, so
// the log is cleared between drags.
class RecordingScrollDelegate : public ScrollViewDelegate {
public:
    Log log;
    int scrolls = 0;
    std::optional<Point> overrideTarget;
    Point proposedTarget;
    Point velocity;
    void scrollViewDidScroll(ScrollView&) override {
        // Runs of scroll calls are folded into one entry, so the expected lists do not depend on
        // the number of animation steps; the counter below still counts each call.
        if (log.empty() || log.back() != "didScroll") log.push_back("didScroll");
        ++scrolls;
    }
    void scrollViewWillBeginDragging(ScrollView& s) override {
        log.push_back(std::string("willBeginDragging(dragging=") + (s.isDragging() ? "1" : "0") + ")");
    }
    // The target is passed by reference and works both ways: the proposal is saved first, then
    // overwritten if the test has set its own.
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
    // The content is five pages of 300 points wide and exactly as high as the view, so it scrolls
    // only sideways, with offsets from 0 to 1200.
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
    // Travel is the finger's and velocity the content's, hence the opposite signs: a finger moving
    // 100 points left takes the offset to 100.
    ScrollDriver::drag(*scroll, {-100, 0}, {0.8, 0});
    EXPECT_EQ(delegate->log, (Log{"willBeginDragging(dragging=1)", "didScroll", "willEndDragging",
                                  "didEndDragging(true)", "willBeginDecelerating(decelerating=1)"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
    EXPECT_EQ(delegate->proposedTarget, (Point{300, 0})) << "the next page in the direction of the velocity";
    EXPECT_NEAR(delegate->velocity.x, 0.8, 1e-6) << "the finger's release speed";
    EXPECT_EQ(delegate->velocity.y, 0);
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_TRUE(scroll->isDecelerating());
    advance(ScrollView::pagingAnimationDuration + 0.02);
    EXPECT_EQ(delegate->log.back(), "didEndDecelerating");
    EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
    EXPECT_FALSE(scroll->isDecelerating());

    // A slow release short of half a page returns; a fast one never skips more than a page.
    delegate->log.clear();
    // Starts at 300 and is let go at 400. That is 100 points into a page of 300, less than half,
    // so the target is 300 again.
    ScrollDriver::drag(*scroll, {-100, 0}, {0, 0});
    EXPECT_EQ(delegate->proposedTarget, (Point{300, 0}));
    advance(1);
    // The finger alone carries the offset from 300 to 800, yet the target is 600: pages are
    // counted from where the drag began.
    ScrollDriver::drag(*scroll, {-500, 0}, {5, 0});
    EXPECT_EQ(delegate->proposedTarget, (Point{600, 0}));
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 0}));

    // A flick against either end of paged content that does not bounce still decelerates,
    // in place.
    scroll->setBounces(false);
    for (const double velocity : {-2.0, 2.0}) {
        SCOPED_TRACE(velocity);
        // The two resting ends, 0 and 1500 - 300 = 1200; each flick then pushes outward from its
        // end.
        scroll->setContentOffset({velocity < 0 ? 0.0 : 1200.0, 0});
        delegate->log.clear();
        ScrollDriver::drag(*scroll, {velocity < 0 ? 40.0 : -40.0, 0}, {velocity, 0});
        advance(1);
        // There is no didScroll entry, since without bouncing the offset cannot move, but the end
        // of deceleration is still reported, so code waiting for it is not left hanging.
        EXPECT_EQ(delegate->log, (Log{"willBeginDragging(dragging=1)", "willEndDragging", "didEndDragging(true)",
                                      "willBeginDecelerating(decelerating=1)", "didEndDecelerating"}));
        EXPECT_EQ(scroll->contentOffset(), (Point{velocity < 0 ? 0.0 : 1200.0, 0}));
    }
}

TEST_F(UiScrollView, TheDelegateMayMoveTheTargetAndAReleaseAtRestDoesNotDecelerate) {
    delegate->overrideTarget = Point{450, 0};
    ScrollDriver::drag(*scroll, {-50, 0}, {1, 0});
    // The factor 0.998 / 0.002 is 499, so from offset 50 a speed of 1 proposes 549, well inside
    // the limit of 1200.
    EXPECT_NEAR(delegate->proposedTarget.x, 50 + 1 * 0.998 / 0.002, 1e-6) << "offset + velocity × rate / (1 − rate)";
    advance(3);
    EXPECT_EQ(scroll->contentOffset(), (Point{450, 0}));
    EXPECT_EQ(delegate->log.back(), "didEndDecelerating");

    delegate->overrideTarget.reset();
    delegate->log.clear();
    // From 450 the drag ends at 460 with no speed left, so there is nothing to decelerate and
    // didEndDragging is the last call.
    ScrollDriver::drag(*scroll, {-10, 0}, {0, 0});
    EXPECT_EQ(delegate->log, (Log{"willBeginDragging(dragging=1)", "didScroll", "willEndDragging",
                                  "didEndDragging(false)"}));
    EXPECT_EQ(scroll->contentOffset(), (Point{460, 0}));

    // Past the end the content follows at half rate and springs back on release.
    delegate->log.clear();
    scroll->setContentOffset({1200, 0});
    // The drag starts at the limit, so 100 points of finger travel move the content only 50, to
    // 1250, while the proposed target stays at 1200.
    ScrollDriver::drag(*scroll, {-100, 0}, {0, 0});
    EXPECT_EQ(scroll->contentOffset(), (Point{1250, 0}));
    EXPECT_EQ(delegate->proposedTarget, (Point{1200, 0}));
    advance(3);
    EXPECT_EQ(scroll->contentOffset(), (Point{1200, 0}));
}

TEST_F(UiScrollView, AnimatedOffsetsScrollOnTheClockAndVisibilityScrollsAsLittleAsNeeded) {
    scroll->setContentOffset({600, 0}, true);
    // An animated change does not move the offset at once; it starts to move when the clock does.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    advance(0.1);
    EXPECT_GT(scroll->contentOffset().x, 0);
    EXPECT_LT(scroll->contentOffset().x, 600);
    advance(0.25);
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 0}));
    EXPECT_EQ(delegate->log, (Log{"didScroll", "didEndScrollingAnimation"}));
    // One scroll call is expected for each sixtieth of a second of the animation.
    EXPECT_EQ(delegate->scrolls, int(std::lround(ScrollView::scrollAnimationDuration * 60)));

    delegate->log.clear();
    // The view shows 600 to 900. To bring in the rect's right edge at 1100 it needs an offset of
    // 1100 - 300 = 800 and goes no further.
    scroll->scrollRectToVisible(Rect(1000, 0, 100, 10), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{800, 0}));
    scroll->scrollRectToVisible(Rect(850, 0, 100, 10), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{800, 0})) << "already visible";
    // This rect lies to the left of the visible part, so its left edge decides and the offset
    // becomes 100.
    scroll->scrollRectToVisible(Rect(100, 0, 100, 10), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));

    // A new offset stops a running animation without its end call.
    delegate->log.clear();
    scroll->setContentOffset({0, 0}, true);
    advance(0.05);
    scroll->setContentOffset({10, 0});
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{10, 0}));
    // The replaced animation never reports its end, so code waiting for that call must allow for a
    // new offset being set.
    EXPECT_EQ(delegate->log, (Log{"didScroll"}));
}

TEST_F(UiScrollView, ThePanRecognizerDragsTheContent) {
    auto window = makeWindow();
    window->addSubview(scroll);
    scroll->panGestureRecognizer();
    // The finger covers 100 points in 0.1 s, which gives the speed of 1 checked below, and the
    // target is 100 + 499 = 599.
    GestureDriver::pan(scroll, {{{200, 100}, 0}, {{150, 100}, 0.05}, {{100, 100}, 0.1}});
    EXPECT_EQ(delegate->log.front(), "willBeginDragging(dragging=1)");
    EXPECT_NEAR(delegate->velocity.x, 1.0, 1e-9) << "finger left at 1000 pt/s is +1 pt/ms of scroll";
    EXPECT_NEAR(delegate->proposedTarget.x, 100 + 1 * 0.998 / 0.002, 1e-6);
}

// A horizontal pager inside a view with its own pan: each movement goes to the recognizer
// that can act on it.
TEST_F(UiScrollView, ThePanDoesNotBeginAlongAnAxisTheScrollViewCannotScroll) {
    auto window = makeWindow();
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 500));
    window->addSubview(parent);
    parent->addSubview(scroll);
    Log parentLog;
    auto parentPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureState::began) parentLog.push_back("parent began");
    });
    parent->addGestureRecognizer(parentPan);
    auto own = scroll->panGestureRecognizer();

    struct Case {
        const char* name;
        Size content;
        // Compared with the 300 by 500 view, this size decides which axes can scroll at all.
        Point travel;
        bool scrollBegins;
    };
    // The first two cases drift 2 points across their main direction, so the larger part of the
    // movement has to decide which recognizer gets the touch.
    const Case cases[] = {
        {"vertical over a horizontal pager", {1500, 500}, {2, 60}, false},
        {"horizontal over a horizontal pager", {1500, 500}, {-60, 2}, true},
        {"horizontal over a vertical list", {300, 2000}, {-60, 0}, false},
        {"vertical over a vertical list", {300, 2000}, {0, -60}, true},
        {"any way over content that fits", {300, 500}, {-60, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Size and offset are set anew because the case before may have scrolled the content.
        scroll->setContentSize(c.content);
        scroll->setContentOffset({0, 0});
        delegate->log.clear();
        parentLog.clear();
        GestureDriver::pan(scroll, {{{150, 250}, 0},
                                    {{150 + c.travel.x / 2, 250 + c.travel.y / 2}, 0.05},
                                    {{150 + c.travel.x, 250 + c.travel.y}, 0.1}});
        // Lets any deceleration finish, so that the next case starts from rest.
        advance(1);
        EXPECT_EQ(!delegate->log.empty() && delegate->log.front() == "willBeginDragging(dragging=1)", c.scrollBegins);
        EXPECT_EQ(parentLog.size(), c.scrollBegins ? 0u : 1u) << "the touch reaches the parent's pan";
    }
}

// The driver drags through the pan recognizer: what a delegate reads from the pan during the
// release is the drag's, and a mirrored scroll view moves its content with the finger.
TEST_F(UiScrollView, DriverDragsAreReadableThroughThePanRecognizer) {
    class TranslationReader : public ScrollViewDelegate {
    public:
        std::shared_ptr<PanGestureRecognizer> pan;
        std::optional<Point> atDeceleration;
        std::optional<Point> inSuperview;
        void scrollViewWillBeginDecelerating(ScrollView& s) override {
            // The same pan is read in two coordinate spaces while the release is being handled, so
            // its translation must not have been reset by then.
            atDeceleration = pan->translation(&s);
            inSuperview = pan->translation(s.superview());
        }
    };
    auto window = makeWindow();
    window->addSubview(scroll);
    scroll->setPagingEnabled(true);
    auto reader = std::make_shared<TranslationReader>();
    reader->pan = scroll->panGestureRecognizer();
    scroll->setDelegate(reader);

    ScrollDriver::drag(*scroll, {-120, 0}, {1.5, 0});
    ASSERT_TRUE(reader->atDeceleration);
    EXPECT_NEAR(reader->atDeceleration->x, -120, 1e-9);
    EXPECT_NEAR(reader->inSuperview->x, -120, 1e-9);
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));

    // Mirrored (as a right-to-left pager): the finger's travel in the scroll view's space is
    // the opposite of the window's, and the content still follows it.
    scroll->setTransform(AffineTransform::makeScale(-1, 1));
    // Cleared so that the assertion after the second drag cannot pass on the value left by the
    // first.
    reader->atDeceleration.reset();
    ScrollDriver::drag(*scroll, {-120, 0}, {1.5, 0});
    ASSERT_TRUE(reader->atDeceleration);
    EXPECT_NEAR(reader->atDeceleration->x, -120, 1e-9);
    // The driver's -120 is in the scroll view's own space. Mirroring turns it into +120 in the
    // window, and the pager still moves on by one page, from 300 to 600.
    EXPECT_NEAR(reader->inSuperview->x, 120, 1e-9);
    advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 0}));
}

} // namespace
} // namespace kestrevane::platform::uitest
