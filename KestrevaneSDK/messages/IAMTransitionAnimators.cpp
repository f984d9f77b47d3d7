/*
 * Moves a message view on screen and off it by sliding, zooming or switching at once. An
 * animateTransition call picks its view through iamTransitionView, puts it in its starting state,
 * gives a property animator the end state and hands over to runIAMTransition, which starts the
 * animator and ends the transition. The context is completed by iamTransitionView when there is no
 * view, otherwise by the animator's completion, not by both. The bottom sheet builds its own
 * animation, while the two card animators share animateCardIn and animateCardOut and differ in the
 * curve of the modal way out.
 */
#include "KestrevaneSDK/messages/IAMTransitionAnimators.h"

#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/PropertyAnimator.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

namespace {

// Both the start of the zoom in and the end of the zoom out: a card 300 wide is drawn 240 wide
// there.
constexpr double kCardZoomScale = 0.8;

// Shifts by the view's own height, so a view 400 high moves down by 400. Callers measure before
// they set a transform, since a frame reflects the transform in force.
platform::AffineTransform belowItself(const platform::View& view) {
    return platform::AffineTransform::makeTranslation(0, view.frame().size.height);
}

// The container lays out first, so that the view has its frame before it is measured.
void layOutContainer(const std::shared_ptr<platform::TransitionContext>& context) {
    if (auto container = context->containerView()) container->layoutIfNeeded();
}

// A card coming on screen after `animation` (the pop-up's and the full-screen page's way in).
void animateCardIn(const std::shared_ptr<platform::TransitionContext>& context, std::optional<IAMAnimationType> animation) {
    auto view = iamTransitionView(context, true);
    if (!view) return;
    layOutContainer(context);
    std::shared_ptr<platform::PropertyAnimator> animator;
    // A missing animation is treated as `none`.
    switch (animation.value_or(IAMAnimationType::none)) {
    case IAMAnimationType::modal:
        // The start state is set outside the animator, so that only the way back to identity is
        // animated.
        view->setTransform(belowItself(*view));
        animator = makeIAMCurveAnimator(IAMCardAnimator::duration);
        animator->addAnimations([view] { view->setTransform(platform::AffineTransform::identity()); });
        break;
    case IAMAnimationType::zoom:
        view->setAlpha(0);
        view->setTransform(platform::AffineTransform::makeScale(kCardZoomScale, kCardZoomScale));
        animator = makeIAMCurveAnimator(IAMCardAnimator::duration);
        animator->addAnimations([view] {
            view->setAlpha(1);
            view->setTransform(platform::AffineTransform::identity());
        });
        break;
    case IAMAnimationType::none: {
        // Held weakly, so the animation block does not keep the container alive; the view is added
        // only if it is not already a child of it.
        std::weak_ptr<platform::View> container = context->containerView();
        animator = platform::PropertyAnimator::make(0, platform::AnimationCurve::linear, [view, container] {
            if (auto strong = container.lock(); strong && view->superview() != strong) strong->addSubview(view);
        });
        break;
    }
    }
    // No restore step is passed: each way in already ends opaque and untransformed.
    runIAMTransition(animator, context);
}

// A card leaving after `animation`; `modalCurve` is the curve of the `modal` way out.
void animateCardOut(const std::shared_ptr<platform::TransitionContext>& context, std::optional<IAMAnimationType> animation,
                    bool modalEasesOut) {
    auto view = iamTransitionView(context, false);
    if (!view) return;
    std::shared_ptr<platform::PropertyAnimator> animator;
    switch (animation.value_or(IAMAnimationType::none)) {
    case IAMAnimationType::modal: {
        // Computed once, before anything moves, and captured by value, so the end position does
        // not depend on when the block runs.
        const auto target = belowItself(*view);
        auto fadeDown = [view, target] {
            view->setAlpha(0);
            view->setTransform(target);
        };
        animator = modalEasesOut
                       ? platform::PropertyAnimator::make(IAMCardAnimator::duration, platform::AnimationCurve::easeOut, fadeDown)
                       : makeIAMCurveAnimator(IAMCardAnimator::duration);
        if (!modalEasesOut) animator->addAnimations(fadeDown);
        break;
    }
    case IAMAnimationType::zoom:
        animator = makeIAMCurveAnimator(IAMCardAnimator::duration);
        animator->addAnimations([view] {
            view->setAlpha(0);
            view->setTransform(platform::AffineTransform::makeScale(kCardZoomScale, kCardZoomScale));
        });
        break;
    case IAMAnimationType::none:
        // Hidden directly, outside any animation; the empty animator below only carries the
        // completion, so this case ends the same way as the others.
        view->setAlpha(0);
        animator = platform::PropertyAnimator::make(0, platform::AnimationCurve::linear, [] {});
        break;
    }
    // Needed for `none` too: a cancelled dismissal would otherwise leave the view at alpha 0.
    runIAMTransition(animator, context, [view] { restoreIAMView(view); });
}

} // namespace

// Both control points have y = 1, which gives a fast start and a long settling: at curve parameter
// 0.5 about 36 % of the time has passed and 87.5 % of the way is done.
std::shared_ptr<platform::PropertyAnimator> makeIAMCurveAnimator(double duration) {
    return platform::PropertyAnimator::make(duration, platform::Point{0.2, 1.0}, platform::Point{0.42, 1.0});
}

std::shared_ptr<platform::View> iamTransitionView(const std::shared_ptr<platform::TransitionContext>& context,
                                                  bool presenting) {
    // Without a context there is nothing to complete. Callers stop on null in both cases and must
    // not complete the transition again.
    if (!context) return nullptr;
    auto view = context->viewForKey(presenting ? platform::TransitionContextKey::to : platform::TransitionContextKey::from);
    // Nothing to animate: the transition still ends, or the platform would wait for ever.
    if (!view) context->completeTransition(!context->transitionWasCancelled());
    return view;
}

void runIAMTransition(const std::shared_ptr<platform::PropertyAnimator>& animator,
                      const std::shared_ptr<platform::TransitionContext>& context,
                      std::function<void()> restoreIfCancelled) {
    // Cancellation is read when the animator finishes, not when it starts, because the outcome may
    // be settled in between. The lambda keeps the context alive until then, and the animator's end
    // position is ignored.
    animator->addCompletion([context, restore = std::move(restoreIfCancelled)](platform::AnimatingPosition) {
        const bool cancelled = context->transitionWasCancelled();
        // Runs before the context is completed, so the view is visible and in place again when the
        // platform takes over.
        if (cancelled && restore) restore();
        context->completeTransition(!cancelled);
    });
    animator->startAnimation();
}

void restoreIAMView(const std::shared_ptr<platform::View>& view) {
    view->setAlpha(1);
    view->setTransform(platform::AffineTransform::identity());
}

// ---- bottom sheet ----------------------------------------------------------------------------------

double IAMBottomSheetAnimator::transitionDuration(const std::shared_ptr<platform::TransitionContext>&) {
    return duration;
}

void IAMBottomSheetAnimator::animateTransition(const std::shared_ptr<platform::TransitionContext>& context) {
    // An unset direction counts as leaving.
    const bool presenting = isPresented.value_or(false);
    auto view = iamTransitionView(context, presenting);
    if (!view) return;
    auto animator = makeIAMCurveAnimator(duration);
    if (presenting) {
        layOutContainer(context);
        view->setTransform(belowItself(*view));
        animator->addAnimations([view] { view->setTransform(platform::AffineTransform::identity()); });
    } else {
        const auto target = belowItself(*view);
        animator->addAnimations([view, target] { view->setTransform(target); });
    }
    // Passed for both directions; on the way in it sets the values the animation already ends
    // with.
    runIAMTransition(animator, context, [view] { restoreIAMView(view); });
}

// ---- pop-up ------------------------------------------------------------------------------------------

double IAMModalAnimator::transitionDuration(const std::shared_ptr<platform::TransitionContext>&) {
    // Zero matches the zero-length animators the card functions use for `none`, including when no
    // animation is set.
    return animation.value_or(IAMAnimationType::none) == IAMAnimationType::none ? 0 : duration;
}

void IAMModalAnimator::animateTransition(const std::shared_ptr<platform::TransitionContext>& context) {
    if (isPresented.value_or(false)) animateCardIn(context, animation);
    else animateCardOut(context, animation, false);
}

// ---- full screen -------------------------------------------------------------------------------------

double IAMFullScreenAnimator::transitionDuration(const std::shared_ptr<platform::TransitionContext>&) {
    return duration;
}

void IAMFullScreenAnimator::animateTransition(const std::shared_ptr<platform::TransitionContext>& context) {
    // The flag affects only `modal`; zoom and `none` leave just as the pop-up does.
    if (isPresented.value_or(false)) animateCardIn(context, animation);
    else animateCardOut(context, animation, true);
}

} // namespace kestrevane
