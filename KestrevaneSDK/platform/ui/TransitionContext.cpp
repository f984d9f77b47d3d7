/*
 * Holds the state of one transition and reports its end through two callbacks. An interactive
 * transition is first finished or cancelled by its driver, which records the outcome;
 * completeTransition then ends the whole transition, once.
 */
#include "KestrevaneSDK/platform/ui/TransitionContext.h"

namespace kestrevane::platform {

std::shared_ptr<ViewController> TransitionContext::viewControllerForKey(TransitionContextKey key) const {
    return key == TransitionContextKey::from ? s_.from : s_.to;
}

std::shared_ptr<View> TransitionContext::viewForKey(TransitionContextKey key) const {
    return key == TransitionContextKey::from ? s_.fromView : s_.toView;
}

Rect TransitionContext::initialFrame(const std::shared_ptr<ViewController>& c) const {
    // The null check keeps a null argument from matching an absent controller.
    if (c && c == s_.from) return s_.fromInitialFrame;
    if (c && c == s_.to) return s_.toInitialFrame;
    return Rect::zero();
}

Rect TransitionContext::finalFrame(const std::shared_ptr<ViewController>& c) const {
    if (c && c == s_.from) return s_.fromFinalFrame;
    if (c && c == s_.to) return s_.toFinalFrame;
    return Rect::zero();
}

void TransitionContext::updateInteractiveTransition(double p) { percent_ = p < 0 ? 0 : (p > 1 ? 1 : p); }

void TransitionContext::finishInteractiveTransition() {
    if (completed_ || !s_.interactive) return;
    cancelled_ = false;
    // Cleared before the callback, so a second finish or cancel is ignored.
    s_.interactive = false;
    if (s_.onInteractionEnd) s_.onInteractionEnd(false);
}

void TransitionContext::cancelInteractiveTransition() {
    if (completed_ || !s_.interactive) return;
    cancelled_ = true;
    s_.interactive = false;
    if (s_.onInteractionEnd) s_.onInteractionEnd(true);
}

void TransitionContext::completeTransition(bool didComplete) {
    if (completed_) return;
    completed_ = true;
    // The callback may release the last other owner of this context.
    auto keep = shared_from_this();
    auto done = std::move(s_.onComplete);
    // Emptied explicitly, as a moved-from function has no specified content; whatever the callback
    // captured is released when this call returns.
    s_.onComplete = nullptr;
    if (done) done(didComplete);
}

} // namespace kestrevane::platform
