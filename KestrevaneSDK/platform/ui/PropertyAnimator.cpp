/*
 * Runs animation blocks and times their completions. Waiting blocks run when the animator leaves
 * the inactive state, and from then on it tracks a fraction of elapsed clock time. Starting or
 * continuing queues one delayed callback on the main queue, which ends the run through complete().
 * Queued callbacks are not withdrawn: pausing, stopping and completing advance generation_, and a
 * callback holding an older number does nothing. The animator must be owned by a shared_ptr, as
 * the make functions arrange, because queuing and completing call shared_from_this.
 */
#include "KestrevaneSDK/platform/ui/PropertyAnimator.h"

#include <algorithm>
#include <utility>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/AnimationObserver.h"

namespace kestrevane::platform {

namespace {
const char* nameOf(AnimationCurve c) {
    switch (c) {
    case AnimationCurve::easeInOut: return "easeInOut";
    case AnimationCurve::easeIn: return "easeIn";
    case AnimationCurve::easeOut: return "easeOut";
    case AnimationCurve::linear: return "linear";
    }
    // Reached only by a value outside the enumerators.
    return "easeInOut";
}
double now() { return Clock::shared().uptime(); }
} // namespace

PropertyAnimator::PropertyAnimator(double duration, std::string curve) : duration_(duration), curve_(std::move(curve)) {}

std::shared_ptr<PropertyAnimator> PropertyAnimator::make(double duration, AnimationCurve curve, Animations animations) {
    auto a = std::make_shared<PropertyAnimator>(duration, nameOf(curve));
    if (animations) a->pending_.push_back(std::move(animations));
    return a;
}

std::shared_ptr<PropertyAnimator> PropertyAnimator::make(double duration, Point cp1, Point cp2, Animations animations) {
    auto a = std::make_shared<PropertyAnimator>(duration, "cubic");
    a->cp1_ = cp1;
    a->cp2_ = cp2;
    if (animations) a->pending_.push_back(std::move(animations));
    return a;
}

std::shared_ptr<PropertyAnimator> PropertyAnimator::make(double duration, double dampingRatio, Animations animations) {
    auto a = std::make_shared<PropertyAnimator>(duration, "spring");
    a->damping_ = dampingRatio;
    if (animations) a->pending_.push_back(std::move(animations));
    return a;
}

std::shared_ptr<PropertyAnimator> PropertyAnimator::runningPropertyAnimator(double duration, double delay,
                                                                            AnimationOptions options,
                                                                            Animations animations,
                                                                            Completion completion) {
    // Stays easeInOut when the options carry none of the three curves tested below.
    AnimationCurve curve = AnimationCurve::easeInOut;
    const auto field = animationCurve(options);
    if (field == AnimationOptions::curveEaseIn) curve = AnimationCurve::easeIn;
    if (field == AnimationOptions::curveEaseOut) curve = AnimationCurve::easeOut;
    if (field == AnimationOptions::curveLinear) curve = AnimationCurve::linear;
    auto a = make(duration, curve, std::move(animations));
    if (completion) a->addCompletion(std::move(completion));
    a->startAnimation(delay);
    return a;
}

void PropertyAnimator::applyPending() {
    // The list is taken out before a block runs, so a block that adds animations cannot disturb
    // the loop. Both callers have already set the state to active, so such an addition runs at
    // once.
    auto list = std::move(pending_);
    pending_.clear();
    for (const auto& f : list)
        if (f) f();
}

void PropertyAnimator::addAnimations(Animations animations, double) {
    if (!animations) return;
    if (state_ == AnimatingState::active)
        animations();
    else
        pending_.push_back(std::move(animations));
}

void PropertyAnimator::addCompletion(Completion completion) {
    if (completion) completions_.push_back(std::move(completion));
}

void PropertyAnimator::startAnimation() { startAnimation(0); }

void PropertyAnimator::startAnimation(double afterDelay) {
    if (state_ == AnimatingState::stopped || running_) return;
    // A start from inactive stores the delay, reports the record and applies the blocks. Starting
    // a paused animator skips all that and just runs the clock again.
    const bool fresh = state_ == AnimatingState::inactive;
    state_ = AnimatingState::active;
    if (fresh) {
        delay_ = afterDelay;
        AnimationRecord r;
        r.kind = AnimationRecord::Kind::propertyAnimator;
        r.duration = duration_;
        r.delay = afterDelay;
        r.curve = curve_;
        r.controlPoint1 = cp1_;
        r.controlPoint2 = cp2_;
        r.springDamping = damping_;
        r.startedAt = now();
        AnimationObserver::report(r);
        applyPending();
    }
    running_ = true;
    runFactor_ = 1;
    // Lies in the future during the delay, which fractionComplete counts as no time elapsed.
    runStartedAt_ = now() + afterDelay;
    // With duration 2, a paused fraction of 0.25 and a delay of 0.5, the callback is due after 0.5
    // + 0.75 * 2 = 2 seconds.
    schedule(afterDelay + (1 - fraction_) * duration_);
}

void PropertyAnimator::schedule(double remaining) {
    const std::uint64_t generation = ++generation_;
    // The callback shares ownership, so a run reaches its completions even if the caller keeps no
    // reference to the animator.
    auto self = shared_from_this();
    MainQueue::shared().asyncAfter(std::max(0.0, remaining), [self, generation] {
        if (self->generation_ != generation || !self->running_) return;
        self->complete(self->reversed_ ? AnimatingPosition::start : AnimatingPosition::end);
    });
}

double PropertyAnimator::fractionComplete() const {
    if (!running_) return fraction_;
    const double total = duration_ * runFactor_;
    // A zero duration counts as finished and would otherwise divide by zero.
    if (total <= 0) return 1;
    const double elapsed = std::max(0.0, now() - runStartedAt_);
    return std::clamp(fraction_ + elapsed / total, 0.0, 1.0);
}

void PropertyAnimator::setFractionComplete(double fraction) {
    // Pausing an inactive animator makes it active and applies its blocks, so the fraction set
    // below belongs to a started, paused animation. On a running animator the call has no effect.
    if (state_ == AnimatingState::inactive) pauseAnimation();
    if (running_) return;
    fraction_ = std::clamp(fraction, 0.0, 1.0);
}

void PropertyAnimator::pauseAnimation() {
    if (state_ == AnimatingState::stopped) return;
    if (state_ == AnimatingState::inactive) {
        state_ = AnimatingState::active;
        applyPending();
        return;
    }
    if (!running_) return;
    // Must be read before running_ is cleared, since fractionComplete then returns the old
    // fraction_.
    fraction_ = fractionComplete();
    running_ = false;
    ++generation_;
}

void PropertyAnimator::continueAnimation(double durationFactor) {
    if (state_ != AnimatingState::active || running_) return;
    running_ = true;
    runFactor_ = durationFactor <= 0 ? 1 : durationFactor;
    // With fraction 0.25, duration 2 and factor 0.5 this is 0.75 seconds. fractionComplete divides
    // by 2 * 0.5 = 1, so it reaches 0.25 + 0.75 = 1 at the same moment.
    const double remaining = (1 - fraction_) * duration_ * runFactor_;
    runStartedAt_ = now();
    schedule(remaining);
}

void PropertyAnimator::stopAnimation(bool withoutFinishing) {
    if (state_ != AnimatingState::active) return;
    fraction_ = fractionComplete();
    running_ = false;
    ++generation_;
    state_ = withoutFinishing ? AnimatingState::inactive : AnimatingState::stopped;
}

void PropertyAnimator::finishAnimation(AnimatingPosition position) {
    if (state_ != AnimatingState::stopped) return;
    complete(position);
}

void PropertyAnimator::complete(AnimatingPosition position) {
    // Keeps the animator alive if a completion drops the last outside reference.
    auto self = shared_from_this();
    ++generation_;
    running_ = false;
    // The animator stays active at fraction 1 and keeps its completions for later. finishAnimation
    // arrives here in the stopped state, so it is not held back.
    if (pausesOnCompletion_ && state_ == AnimatingState::active) {
        fraction_ = 1;
        return;
    }
    state_ = AnimatingState::inactive;
    fraction_ = 0;
    // Completions belong to the run that ended: a restarted animator does not call them again.
    auto list = std::exchange(completions_, {});
    for (const auto& c : list) c(position);
}

} // namespace kestrevane::platform
