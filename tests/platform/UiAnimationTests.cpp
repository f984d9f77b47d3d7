// View animations and property animators: final values at once, completions on the clock.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/ui/PropertyAnimator.h"
#include "testing/platform/ui/AnimationRecorder.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

using UiAnimation = UiTest;

// Two animations with different due times, 0.2 s and 0.5 + 0.25 = 0.75 s, are started in the
// opposite order, so the log shows that completions follow the clock rather than the order of the
// calls. Both blocks have already run when animate returns, which is why alpha and center are
// checked before the queue is drained.
TEST_F(UiAnimation, BlocksApplyAtOnceAndCompletionsWaitForTheClock) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<std::string> done;
    View::animate(0.5, 0.25, 0.8, 0.3, AnimationOptions::curveEaseOut | AnimationOptions::allowUserInteraction,
                  [&] { view->setAlpha(0); }, [&](bool finished) { done.push_back(finished ? "spring" : "?"); });
    View::animate(0.2, [&] { view->setCenter({50, 50}); }, [&](bool) { done.push_back("plain"); });
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->center(), (Point{50, 50}));
    // Draining the queue without moving the clock shows that the completions are tied to time and
    // are not just posted for the next turn.
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(done.empty()) << "nothing completes before its time";
    // The steps straddle the first deadline: 0.19 s is short of 0.2 s, and 0.02 s more makes 0.21
    // s.
    advance(0.19);
    EXPECT_TRUE(done.empty());
    advance(0.02);
    EXPECT_EQ(done, (Log{"plain"}));
    // The clock now stands at 0.19 + 0.02 + 0.5 = 0.71 s, still short of 0.75 s; the last 0.05 s
    // takes it to 0.76 s.
    advance(0.5);
    EXPECT_TRUE(done.size() == 1) << "delay + duration = 0.75 s";
    advance(0.05);
    EXPECT_EQ(done, (Log{"plain", "spring"}));

    const auto& records = AnimationRecorder::shared().records();
    // This asserts instead of expecting because the lines below index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, AnimationRecord::Kind::spring);
    EXPECT_EQ(records[0].duration, 0.5);
    EXPECT_EQ(records[0].delay, 0.25);
    EXPECT_EQ(records[0].springDamping, 0.8);
    EXPECT_EQ(records[0].springVelocity, 0.3);
    // The options were passed as a combination, so the curve has to be extracted before it can be
    // compared, while the interaction flag is tested with contains.
    EXPECT_EQ(animationCurve(records[0].options), AnimationOptions::curveEaseOut);
    EXPECT_TRUE(contains(records[0].options, AnimationOptions::allowUserInteraction));
    EXPECT_EQ(records[1].kind, AnimationRecord::Kind::animate);
}

TEST_F(UiAnimation, DisabledAnimationsAndTransitionsCompleteOnTheNextTurn) {
    auto parent = std::make_shared<View>();
    auto from = std::make_shared<View>();
    auto to = std::make_shared<View>();
    parent->addSubview(from);
    int completions = 0;
    // The switch belongs to the class and not to one view, so it is turned back on before the next
    // case. Left off, it would make performWithoutAnimation prove nothing.
    View::setAnimationsEnabled(false);
    View::animate(3, [] {}, [&](bool) { ++completions; });
    View::setAnimationsEnabled(true);
    View::performWithoutAnimation([&] { View::animate(3, [] {}, [&](bool) { ++completions; }); });
    // The clock does not move here, so both 3 s animations must have completed through the queue
    // alone.
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(AnimationRecorder::shared().records()[0].animated);

    // The two-view form changes the hierarchy before it returns: the parent holds the new view in
    // place of the old one while the completion is still 0.4 s away.
    View::transition(from, to, 0.4, AnimationOptions::transitionCrossDissolve, [&](bool) { ++completions; });
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{to}));
    View::transition(to, 0.3, AnimationOptions::transitionCrossDissolve, [&] { to->setAlpha(0.5); },
                     [&](bool) { ++completions; });
    EXPECT_EQ(animationTransition(AnimationRecorder::shared().records().back().options),
              AnimationOptions::transitionCrossDissolve);
    EXPECT_EQ(AnimationRecorder::shared().records().back().view.lock(), to);
    // The second transition lasts 0.3 s and the first 0.4 s, so 0.31 s brings the count from 2 to
    // 3, and 0.41 s brings it to 4.
    advance(0.31);
    EXPECT_EQ(completions, 3);
    advance(0.1);
    EXPECT_EQ(completions, 4);
}

TEST_F(UiAnimation, KeyframesRunTheirBlocksWithRelativeTiming) {
    auto view = std::make_shared<View>();
    bool finished = false;
    // The outer block runs at once and so do the keyframe blocks inside it, in order, which leaves
    // alpha at the second keyframe's 0 and not at 0.5.
    View::animateKeyframes(1.0, 0, AnimationOptions::none, [&] {
        View::addKeyframe(0, 0.5, [&] { view->setAlpha(0.5); });
        View::addKeyframe(0.5, 0.5, [&] {
            // A keyframe's duration is a fraction of the whole: 0.5 of 1.0 s gives 0.5 s inside
            // the block.
            EXPECT_EQ(View::inheritedAnimationDuration(), 0.5);
            view->setAlpha(0);
        });
    }, [&](bool) { finished = true; });
    EXPECT_EQ(view->alpha(), 0);
    // One animateKeyframes call and two addKeyframe calls leave three records.
    EXPECT_EQ(AnimationRecorder::shared().records().size(), 3u);
    advance(1.01);
    EXPECT_TRUE(finished);
}

// One animator is taken through start, pause, continue and a second start; two more then cover the
// two ways of stopping. They share one log, so a completion that runs when it should not shows up
// in the next comparison.
TEST_F(UiAnimation, PropertyAnimatorCompletesOnTheClockAndHonoursPauseAndStop) {
    auto view = std::make_shared<View>();
    Log log;
    auto animator = PropertyAnimator::make(0.35, Point{0.2, 1.0}, Point{0.42, 1.0}, [&] { view->setAlpha(0.2); });
    animator->addCompletion([&](AnimatingPosition p) { log.push_back(p == AnimatingPosition::end ? "end" : "other"); });
    EXPECT_EQ(view->alpha(), 1) << "nothing applies before the start";
    EXPECT_EQ(animator->state(), AnimatingState::inactive);
    animator->startAnimation();
    EXPECT_EQ(view->alpha(), 0.2);
    EXPECT_TRUE(animator->isRunning());
    const auto& started = AnimationRecorder::shared().records().back();
    EXPECT_EQ(started.curve, "cubic");
    // A renderer plays the curve from its control points.
    EXPECT_EQ(started.controlPoint1, (Point{0.2, 1.0}));
    EXPECT_EQ(started.controlPoint2, (Point{0.42, 1.0}));
    // At 0.1 s of 0.35 s the fraction is about 0.286. The 5 s that pass during the pause must
    // leave it there.
    advance(0.1);
    EXPECT_NEAR(animator->fractionComplete(), 0.1 / 0.35, 1e-9);
    animator->pauseAnimation();
    advance(5);
    EXPECT_TRUE(log.empty()) << "a paused animator does not finish";
    EXPECT_NEAR(animator->fractionComplete(), 0.1 / 0.35, 1e-9);
    animator->continueAnimation();
    animator->addAnimations([&] { view->setCenter({1, 1}); });
    EXPECT_EQ(view->center(), (Point{1, 1})) << "added while active: applied at once";
    // 0.1 s had run before the pause, so 0.24 s makes 0.34 s of running time, just short of 0.35
    // s, and 0.02 s more passes it.
    advance(0.24);
    EXPECT_TRUE(log.empty());
    advance(0.02);
    EXPECT_EQ(log, (Log{"end"}));
    EXPECT_EQ(animator->state(), AnimatingState::inactive);
    animator->startAnimation();
    advance(1);
    EXPECT_EQ(log, (Log{"end"})) << "a finished run's completions are not called again";

    // Stopping without finishing drops the completions; stopping then finishing reports the position.
    auto second = PropertyAnimator::runningPropertyAnimator(1, 0, AnimationOptions::curveLinear, [] {},
                                                            [&](AnimatingPosition) { log.push_back("second"); });
    // This animator was already running, and stopping with true ends it for good, so "second" must
    // never reach the log.
    second->stopAnimation(true);
    auto third = PropertyAnimator::make(1, AnimationCurve::easeIn);
    third->addCompletion([&](AnimatingPosition p) { log.push_back(p == AnimatingPosition::current ? "current" : "?"); });
    third->startAnimation();
    // Stopping with false leaves the animator in the stopped state, where it waits for
    // finishAnimation to hand a position to the completions.
    third->stopAnimation(false);
    EXPECT_EQ(third->state(), AnimatingState::stopped);
    third->finishAnimation(AnimatingPosition::current);
    // Two seconds outlast both 1 s durations, so a completion still pending would be logged by
    // now.
    advance(2);
    EXPECT_EQ(log, (Log{"end", "current"}));
}

} // namespace
} // namespace kestrevane::platform::uitest
