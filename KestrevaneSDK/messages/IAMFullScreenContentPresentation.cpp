/*
 * Brings a controller's view on screen over a message and takes it off again. The transition
 * delegate hands out the two parts that share this work: a presentation controller, which puts the
 * view into the container, and a new animator for each direction. When that presentation
 * controller is in use, the view is already in place before the animator runs, so the animator
 * just moves and fades it. Under another presentation controller the animator also adds the view
 * and sets its frame.
 */
#include "KestrevaneSDK/messages/IAMFullScreenContentPresentation.h"

#include "KestrevaneSDK/messages/IAMTransitionAnimators.h"
#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/PropertyAnimator.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

// ---- presentation controller --------------------------------------------------------------------

void IAMFullScreenContentPresentationController::presentationTransitionWillBegin() {
    platform::PresentationController::presentationTransitionWillBegin();
    auto container = containerView();
    auto presented = presentedView();
    if (!container || !presented) return;
    // With translation left on, the view's old frame would become constraints of its own and
    // compete with the four edge constraints below.
    presented->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view joins the container first, because constraints between two views need a common
    // ancestor when they are activated.
    container->addSubview(presented);
    platform::LayoutConstraint::activate({presented->topAnchor().constraintEqualTo(container->topAnchor()),
                                          presented->leadingAnchor().constraintEqualTo(container->leadingAnchor()),
                                          presented->trailingAnchor().constraintEqualTo(container->trailingAnchor()),
                                          presented->bottomAnchor().constraintEqualTo(container->bottomAnchor())});
}

void IAMFullScreenContentPresentationController::presentationTransitionDidEnd(bool completed) {
    platform::PresentationController::presentationTransitionDidEnd(completed);
    // A presentation that was cancelled takes back the subview added at its beginning; a completed
    // one leaves it in place.
    if (completed) return;
    if (auto presented = presentedView()) presented->removeFromSuperview();
}

// ---- animator -------------------------------------------------------------------------------------

double IAMFullScreenContentAnimator::transitionDuration(const std::shared_ptr<platform::TransitionContext>&) {
    return duration;
}

void IAMFullScreenContentAnimator::animateTransition(const std::shared_ptr<platform::TransitionContext>& context) {
    // An animator whose direction is unset behaves as a dismissal.
    const bool presenting = isPresented.value_or(false);
    auto view = iamTransitionView(context, presenting);
    if (!view) return;
    auto animator = makeIAMCurveAnimator(duration);
    if (presenting) {
        if (auto container = context->containerView()) {
            // Under a presentation controller of the platform's own (a story reader comes over
            // full screen through its own presentation) the animator places the view.
            if (view->superview() != container) {
                container->addSubview(view);
                if (auto to = context->viewControllerForKey(platform::TransitionContextKey::to))
                    view->setFrame(context->finalFrame(to));
            }
            // Settles the constraints now, since the slide below reads the view's height. A view
            // pinned a moment ago may still have its old frame, and the slide would start from the
            // wrong distance.
            container->layoutIfNeeded();
        }
        const bool slides = transitionStyle == platform::ModalTransitionStyle::coverVertical;
        // In a container 800 points high the view starts 800 points down, just below the visible
        // area, and the animation returns it to the identity transform.
        if (slides) view->setTransform(platform::AffineTransform::makeTranslation(0, view->frame().size.height));
        view->setAlpha(0);
        animator->addAnimations([view, slides] {
            view->setAlpha(1);
            if (slides) view->setTransform(platform::AffineTransform::identity());
        });
    } else {
        animator->addAnimations([view] { view->setAlpha(0); });
    }
    runIAMTransition(animator, context, [view] { restoreIAMView(view); });
}

// ---- transitioning delegate ---------------------------------------------------------------------

std::shared_ptr<platform::PresentationController> IAMFullScreenContentTransitionDelegate::presentationControllerForPresented(
    const std::shared_ptr<platform::ViewController>& presented,
    const std::shared_ptr<platform::ViewController>& presenting,
    const std::shared_ptr<platform::ViewController>& source) {
    // The presenting controller may be null; the source then takes its place.
    return std::make_shared<IAMFullScreenContentPresentationController>(presented, presenting ? presenting : source);
}

std::shared_ptr<platform::AnimatedTransitioning> IAMFullScreenContentTransitionDelegate::animationControllerForPresented(
    const std::shared_ptr<platform::ViewController>&, const std::shared_ptr<platform::ViewController>&,
    const std::shared_ptr<platform::ViewController>&) {
    if (animationPresent) animationPresent();
    // The style is copied into the animator, so changing transitionStyle afterwards affects later
    // transitions and not this one.
    return std::make_shared<IAMFullScreenContentAnimator>(true, transitionStyle);
}

std::shared_ptr<platform::AnimatedTransitioning> IAMFullScreenContentTransitionDelegate::animationControllerForDismissed(
    const std::shared_ptr<platform::ViewController>&) {
    if (animationDismiss) animationDismiss();
    return std::make_shared<IAMFullScreenContentAnimator>(false, transitionStyle);
}

} // namespace kestrevane
