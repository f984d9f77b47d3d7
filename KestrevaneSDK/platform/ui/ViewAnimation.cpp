// View animation: blocks apply their final values at once; completions run on the clock.
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/AnimationObserver.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {

// Each block reads this when it starts, so a change made inside a running block affects only the
// blocks started after it.
bool gEnabled = true;
// The durations of the animation blocks being run, innermost last.
std::vector<double>& animationDurations() {
    // The vector is allocated once and never destroyed, so code running during static destruction
    // can still reach it.
    static auto& durations = *new std::vector<double>();
    return durations;
}

// Calls the block synchronously with its duration on top of the stack, which is how a nested
// addKeyframe finds its parent's duration. While animations are disabled it pushes 0 instead. An
// empty block returns before the push, so pushes and pops stay paired.
void runBlock(double duration, const View::Animations& animations) {
    if (!animations) return;
    animationDurations().push_back(gEnabled ? duration : 0);
    animations();
    animationDurations().pop_back();
}

void scheduleCompletion(double total, bool animated, View::Completion completion) {
    if (!completion) return;
    auto run = [completion = std::move(completion)] { completion(true); };
    // Even with nothing to wait for, the completion is queued and not called inline, so the
    // caller's code after animate() runs first. A duration of 0.3 with a delay of 0.2 waits 0.5
    // seconds; with animations disabled the delay is skipped too.
    if (!animated || total <= 0)
        MainQueue::shared().async(std::move(run));
    else
        MainQueue::shared().asyncAfter(total, std::move(run));
}

void animateRecorded(AnimationRecord record, const View::Animations& animations, View::Completion completion) {
    record.startedAt = Clock::shared().uptime();
    record.animated = gEnabled;
    const double total = record.delay + record.duration;
    // Captured before the block runs, because the block may itself change the global switch and
    // the completion must follow the value in force at the start.
    const bool animated = gEnabled;
    // Reporting before the block runs lets an observer see an outer record ahead of those nested
    // in it.
    AnimationObserver::report(record);
    runBlock(record.duration, animations);
    scheduleCompletion(total, animated, std::move(completion));
}

} // namespace

void View::animate(double duration, Animations animations, Completion completion) {
    AnimationRecord r;
    r.duration = duration;
    animateRecorded(r, animations, std::move(completion));
}

void View::animate(double duration, double delay, AnimationOptions options, Animations animations,
                   Completion completion) {
    AnimationRecord r;
    r.duration = duration;
    r.delay = delay;
    r.options = options;
    animateRecorded(r, animations, std::move(completion));
}

void View::animate(double duration, double delay, double springDamping, double springVelocity,
                   AnimationOptions options, Animations animations, Completion completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::spring;
    r.duration = duration;
    r.delay = delay;
    r.options = options;
    r.springDamping = springDamping;
    r.springVelocity = springVelocity;
    animateRecorded(r, animations, std::move(completion));
}

void View::animateKeyframes(double duration, double delay, AnimationOptions options, Animations animations,
                            Completion completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::keyframes;
    r.duration = duration;
    r.delay = delay;
    r.options = options;
    animateRecorded(r, animations, std::move(completion));
}

// The relative start is only recorded: the block runs immediately, wherever the keyframe lies in
// the animation.
void View::addKeyframe(double relativeStartTime, double relativeDuration, const Animations& animations) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::keyframe;
    r.relativeStart = relativeStartTime;
    r.relativeDuration = relativeDuration;
    // Must be read before runBlock pushes this keyframe's own duration. Inside a 2 second block, a
    // relative duration of 0.25 gives 0.5 seconds; outside any block the result is 0.
    r.duration = inheritedAnimationDuration() * relativeDuration;
    r.startedAt = Clock::shared().uptime();
    r.animated = gEnabled;
    AnimationObserver::report(r);
    runBlock(r.duration, animations);
}

void View::transition(const std::shared_ptr<View>& view, double duration, AnimationOptions options,
                      Animations animations, Completion completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::transition;
    r.duration = duration;
    r.options = options;
    r.view = view;
    animateRecorded(r, animations, std::move(completion));
}

void View::transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                      AnimationOptions options, Completion completion) {
    AnimationRecord r;
    r.kind = AnimationRecord::Kind::transition;
    r.duration = duration;
    r.options = options;
    r.view = from;
    // With either view null the block changes nothing, yet the record is still reported and the
    // completion still scheduled.
    animateRecorded(r, [from, to, options] {
        if (!from || !to) return;
        if (contains(options, AnimationOptions::showHideTransitionViews)) {
            from->setHidden(true);
            to->setHidden(false);
            return;
        }
        auto parent = from->superview();
        if (!parent) return;
        const auto& list = parent->subviews();
        std::size_t index = 0;
        while (index < list.size() && list[index] != from) ++index;
        // Inserting at the index of the old view before removing it keeps the stacking order: with
        // [a, from, b] the index is 1, giving [a, to, from, b] and then [a, to, b].
        parent->insertSubview(to, index);
        from->removeFromSuperview();
    }, std::move(completion));
}

// Restoring the saved value, not true, lets calls nest: an inner call leaves animations off for
// the rest of the outer one. A setAnimationsEnabled call made inside the actions is undone on
// return.
void View::performWithoutAnimation(const Animations& actions) {
    const bool was = gEnabled;
    gEnabled = false;
    if (actions) actions();
    gEnabled = was;
}

void View::setAnimationsEnabled(bool enabled) { gEnabled = enabled; }
bool View::areAnimationsEnabled() { return gEnabled; }
double View::inheritedAnimationDuration() { return animationDurations().empty() ? 0 : animationDurations().back(); }

} // namespace kestrevane::platform
