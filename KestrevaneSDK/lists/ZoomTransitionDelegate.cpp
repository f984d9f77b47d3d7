/*
 * Builds an animator for each presentation or dismissal and runs it. The delegate copies its
 * current cover frame and source view into a new animator, and the platform then has that animator
 * drive the transition. Both directions find the cover's centre in the container, animate the
 * reader's alpha, transform and position, and report the end to the transition context, on early
 * exits too.
 */
#include "KestrevaneSDK/lists/ZoomTransitionDelegate.h"

#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

double ZoomAnimator::transitionDuration(const std::shared_ptr<platform::TransitionContext>& context) {
    (void)context;
    // The same constant times both animations below, so the reported length and the real one stay
    // equal.
    return duration;
}

void ZoomAnimator::animateTransition(const std::shared_ptr<platform::TransitionContext>& context) {
    // An empty `isPresented` counts as a dismissal.
    if (isPresented.value_or(false)) {
        animatePresent(context);
    } else {
        animateDismiss(context);
    }
}

// Converts from the source view's coordinates, because the reader is placed in the container's. A
// cover that lands at (20, 100) with size 120 × 160 gives the centre (80, 180).
std::optional<platform::Point> ZoomAnimator::coverCentre(const platform::View& container) const {
    if (!frame_ || !sourceView_) return std::nullopt;
    const platform::Rect cover = sourceView_->convert(*frame_, &container);
    return platform::Point{cover.midX(), cover.midY()};
}

void ZoomAnimator::animatePresent(const std::shared_ptr<platform::TransitionContext>& context) {
    auto container = context->containerView();
    auto controller = context->viewControllerForKey(platform::TransitionContextKey::to);
    auto view = controller ? context->viewForKey(platform::TransitionContextKey::to) : nullptr;
    // The context may offer no view for the key; the controller's own view then stands in.
    if (!view && controller) view = controller->view();
    if (!container || !controller || !view) {
        context->completeTransition(false);
        return;
    }
    const platform::Rect finalFrame = context->finalFrame(controller);
    const auto centre = coverCentre(*container);
    container->addSubview(view);
    // The reader is laid out at its full size from the start; only its transform, centre
    // and alpha start small (without a cover it fades in place).
    view->setTransform(platform::AffineTransform::identity());
    // Set while the transform is identity: under a scale, a frame no longer describes the view's
    // own size.
    view->setFrame(finalFrame);
    view->setAlpha(0);
    if (centre) {
        // Only the cover's centre matters, not its size: a 400 × 800 reader starts at 60 × 120
        // whatever the cover measures.
        view->setTransform(platform::AffineTransform::makeScale(smallScale, smallScale));
        view->setCenter(*centre);
    }
    platform::View::animate(
        duration,
        [view, finalFrame] {
            view->setAlpha(1);
            view->setTransform(platform::AffineTransform::identity());
            // Comes after the identity transform, and also brings the centre back from the cover.
            view->setFrame(finalFrame);
        },
        [context](bool finished) { context->completeTransition(finished); });
}

void ZoomAnimator::animateDismiss(const std::shared_ptr<platform::TransitionContext>& context) {
    auto container = context->containerView();
    auto view = context->viewForKey(platform::TransitionContextKey::from);
    if (!view) {
        if (auto controller = context->viewControllerForKey(platform::TransitionContextKey::from))
            view = controller->view();
    }
    if (!container || !view) {
        context->completeTransition(false);
        return;
    }
    // Taken once and captured by value, so the target stays fixed while the animation runs.
    const auto centre = coverCentre(*container);
    platform::View::animate(
        duration,
        [view, centre] {
            view->setAlpha(0);
            if (centre) {  // without a cover the reader fades where it is
                view->setTransform(platform::AffineTransform::makeScale(smallScale, smallScale));
                view->setCenter(*centre);
            }
        },
        [context](bool finished) { context->completeTransition(finished); });
}

std::shared_ptr<ZoomAnimator> ZoomTransitionDelegate::makeAnimator(bool isPresented) const {
    return std::make_shared<ZoomAnimator>(isPresented, frame, sourceView);
}

std::shared_ptr<platform::AnimatedTransitioning> ZoomTransitionDelegate::animationControllerForPresented(
    const std::shared_ptr<platform::ViewController>& presented,
    const std::shared_ptr<platform::ViewController>& presenting,
    const std::shared_ptr<platform::ViewController>& source) {
    (void)presented, (void)presenting, (void)source;
    return makeAnimator(true);
}

std::shared_ptr<platform::AnimatedTransitioning> ZoomTransitionDelegate::animationControllerForDismissed(
    const std::shared_ptr<platform::ViewController>& dismissed) {
    (void)dismissed;
    return makeAnimator(false);
}

} // namespace kestrevane
