// Gesture recognizers fed by the scripted driver under the virtual clock.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/LongPressGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/SwipeGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "testing/platform/ui/GestureDriver.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

using UiGesture = UiTest;

// The switch names each state and has no default, so a compiler can warn when a new state is left
// out. The final return covers values outside the listed ones.
std::string stateName(GestureState s) {
    switch (s) {
    case GestureState::possible: return "possible";
    case GestureState::began: return "began";
    case GestureState::changed: return "changed";
    case GestureState::ended: return "ended";
    case GestureState::cancelled: return "cancelled";
    case GestureState::failed: return "failed";
    }
    return "?";
}

TEST_F(UiGesture, PanReportsTranslationAndVelocityThroughItsStates) {
    auto window = makeWindow();
    auto view = std::make_shared<View>(Rect(0, 100, 375, 400));
    window->addSubview(view);
    struct Step {
        std::string state;
        Point translation;
        Point velocity;
        Point location;
    };
    std::vector<Step> steps;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        // The values are copied during the callback because the recognizer's own readings move on
        // with the next sample.
        steps.push_back({stateName(p.state()), p.translation(view), p.velocity(view), p.location(view)});
    });
    view->addGestureRecognizer(pan);
    const double start = Clock::shared().uptime();
    // Points are in the window's coordinates and times count from the start of the gesture, so the
    // clock ends 0.07 later. The second sample moves 4 points and reports nothing; the third
    // begins the pan, the fourth changes it and the release ends it.
    GestureDriver::pan(view, {{{100, 200}, 0}, {{104, 200}, 0.01}, {{100, 230}, 0.02}, {{100, 300}, 0.07}});
    EXPECT_NEAR(Clock::shared().uptime() - start, 0.07, 1e-9) << "the driver moves the clock";
    ASSERT_EQ(steps.size(), 3u) << "4 points of hysteresis do not begin the pan";
    EXPECT_EQ(steps[0].state, "began");
    // Translation counts from where the touch went down, hysteresis included: 230 - 200 = 30.
    EXPECT_EQ(steps[0].translation, (Point{0, 30}));
    // Velocity comes from the latest movement alone: 30 points in 0.01 seconds is 3000, and the
    // next one, 70 points in 0.05 seconds, is 1400.
    EXPECT_NEAR(steps[0].velocity.y, 3000, 1e-6);
    // The view starts at y = 100 in the window, so a touch at 230 there is at 130 here.
    EXPECT_EQ(steps[0].location, (Point{100, 130})) << "in the view's coordinates";
    EXPECT_EQ(steps[1].state, "changed");
    EXPECT_EQ(steps[1].translation, (Point{0, 100}));
    EXPECT_NEAR(steps[1].velocity.y, 1400, 1e-6);
    EXPECT_EQ(steps[2].state, "ended");
    EXPECT_NEAR(steps[2].velocity.y, 1400, 1e-6) << "the release keeps the last movement's velocity";
    EXPECT_EQ(pan->state(), GestureState::ended);

    // setTranslation rebases; a touch that never leaves the hysteresis fails the pan.
    steps.clear();
    auto touch = GestureDriver::touch(view, {10, 110});
    touch.move({10, 140}, 0.05);
    // The pan has already begun with 30 points. After rebasing to zero, the next 10 points read as
    // 10; without it they would read as 40.
    pan->setTranslation({0, 0}, view);
    touch.move({10, 150}, 0.05);
    EXPECT_EQ(pan->translation(view), (Point{0, 10}));
    touch.up();
    EXPECT_EQ(steps.back().state, "ended");
    // This drives the recognizer directly and not through a view. The touch travels only about 4.2
    // points, so the pan never begins and fails once the touch lifts.
    GestureDriver::pan(pan, {{{0, 0}, 0}, {{3, 3}, 0.1}});
    EXPECT_EQ(pan->state(), GestureState::failed);
}

// The flags are read anew at each question, so a test can change an answer between drags without
// setting the delegate again.
class Delegate : public GestureRecognizerDelegate {
public:
    bool simultaneous = false;
    bool begin = true;
    bool receive = true;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return simultaneous; }
    bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return receive; }
};

TEST_F(UiGesture, RecognizersOfOneTouchExcludeEachOtherUnlessADelegateAllowsIt) {
    auto outer = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto inner = std::make_shared<View>(Rect(0, 0, 300, 300));
    outer->addSubview(inner);
    Log log;
    auto innerPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        log.push_back("inner." + stateName(r.state()));
    });
    auto outerPan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        log.push_back("outer." + stateName(r.state()));
    });
    inner->addGestureRecognizer(innerPan);
    outer->addGestureRecognizer(outerPan);
    // The first move of 30 points begins a pan, the next 20 change it and the lift ends it, so a
    // recognizer that wins the touch logs exactly three entries.
    const std::vector<GestureDriver::Sample> drag{{{10, 10}, 0}, {{10, 40}, 0.02}, {{10, 60}, 0.04}};

    GestureDriver::pan(inner, drag);
    EXPECT_EQ(log, (Log{"inner.began", "inner.changed", "inner.ended"}));
    // The inner pan began first, which makes the outer one fail without ever calling its action.
    EXPECT_EQ(outerPan->state(), GestureState::failed);

    auto delegate = std::make_shared<Delegate>();
    delegate->simultaneous = true;
    // Only the inner pan has a delegate; its consent alone is enough to let both run. The log then
    // alternates, inner first at each stage.
    innerPan->setDelegate(delegate);
    log.clear();
    GestureDriver::pan(inner, drag);
    EXPECT_EQ(log, (Log{"inner.began", "outer.began", "inner.changed", "outer.changed", "inner.ended", "outer.ended"}));

    delegate->simultaneous = false;
    delegate->begin = false;
    log.clear();
    GestureDriver::pan(inner, drag);
    EXPECT_EQ(log, (Log{"outer.began", "outer.changed", "outer.ended"})) << "the inner one declined to begin";

    delegate->begin = true;
    delegate->receive = false;
    log.clear();
    GestureDriver::pan(inner, drag);
    EXPECT_EQ(log, (Log{"outer.began", "outer.changed", "outer.ended"}));
    // A recognizer that was refused the touch stays possible; one that got the touch and lost it,
    // like the outer pan in the first drag, ends up failed.
    EXPECT_EQ(innerPan->state(), GestureState::possible) << "it never saw the touch";

    // Disabling cancels an active gesture.
    delegate->receive = true;
    log.clear();
    auto touch = GestureDriver::touch(inner, {10, 10});
    touch.move({10, 50}, 0.02);
    // Disabling reports the cancellation at once, and the later lift adds no "ended". The outer
    // pan stays silent, since the delegate no longer allows both.
    innerPan->setEnabled(false);
    touch.up();
    EXPECT_EQ(log, (Log{"inner.began", "inner.cancelled"}));
}

TEST_F(UiGesture, SingleTapWaitsForTheDoubleTapToFail) {
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    Log log;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("single"); });
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // The single tap may fire only after the double tap has failed, so every lone tap is held back
    // for the length of the tap interval.
    single->requireToFail(twice);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);

    GestureDriver::tap(view, {50, 50});
    EXPECT_TRUE(log.empty()) << "the single tap waits";
    // Just past the interval a second tap would come too late, so the double tap fails and
    // releases the waiting single tap.
    advance(TapGestureRecognizer::maximumTapInterval + 0.01);
    EXPECT_EQ(log, (Log{"single"}));

    log.clear();
    // The last argument is the number of taps. Once the double tap is recognized, the single tap
    // fails instead of firing late.
    GestureDriver::tap(view, {50, 50}, 2);
    advance(1);
    EXPECT_EQ(log, (Log{"double"}));
    EXPECT_EQ(single->state(), GestureState::failed);

    log.clear();
    auto touch = GestureDriver::touch(view, {50, 50});
    touch.move({80, 50});
    touch.up();
    // The long wait gives a delayed single tap time to show up before the log is checked.
    advance(1);
    EXPECT_TRUE(log.empty()) << "a moving touch is no tap";
}

TEST_F(UiGesture, LongPressBeginsOnlyAfterItsDurationOnTheClock) {
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    Log log;
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& r) {
        log.push_back(stateName(r.state()));
    });
    press->setMinimumPressDuration(0.2);
    view->addGestureRecognizer(press);
    // Lifting at 0.19 is short of the 0.2 required, so the press fails and its action is never
    // called.
    GestureDriver::longPress(view, {10, 10}, 0.19);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(press->state(), GestureState::failed);

    auto touch = GestureDriver::touch(view, {10, 10});
    // No touch event arrives here; the passing of time alone begins the press.
    advance(0.2);
    EXPECT_EQ(log, (Log{"began"}));
    // Once begun, a long press follows the finger: a move of 30 points each way is a change and no
    // longer a reason to fail.
    touch.move({40, 40});
    touch.up(0.1);
    EXPECT_EQ(log, (Log{"began", "changed", "ended"}));

    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { log.push_back("swipe"); });
    // The directions are flags, so one recognizer can accept several.
    swipe->setDirection(SwipeDirection::left | SwipeDirection::down);
    // This goes 80 points left and only 5 down, which counts as a left swipe. The next drag covers
    // 80 points to the right and adds nothing to the log.
    GestureDriver::pan(swipe, {{{100, 10}, 0}, {{20, 15}, 0.1}});
    GestureDriver::pan(swipe, {{{10, 10}, 0}, {{90, 10}, 0.1}});
    EXPECT_EQ(log.back(), "swipe");
    EXPECT_EQ(swipe->state(), GestureState::failed) << "rightwards is not permitted";
}

} // namespace
} // namespace kestrevane::platform::uitest
