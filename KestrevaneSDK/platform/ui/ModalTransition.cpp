/*
 * Runs the presentation and dismissal of view controllers. present and dismiss link the
 * controllers, gather the presentation controller, animator and views into a TransitionContext,
 * and call run, which picks how the change is shown. Completing the context leads to
 * finishPresentation or finishDismissal, which settle or undo the links and views, and then to
 * end, which notifies the callers. dismissAtOnce skips this path and tears a controller down
 * directly.
 */
#include "KestrevaneSDK/platform/ui/ModalTransition.h"

#include <algorithm>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/TransitionContainerView.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

namespace {

// Matches by identity and returns the list size when the child is not there.
std::size_t indexIn(const View& parent, const View& child) {
    const auto& list = parent.subviews();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &child) return i;
    return list.size();
}

} // namespace

void ModalTransition::present(const std::shared_ptr<ViewController>& presenting,
                              const std::shared_ptr<ViewController>& presented,
                              const std::shared_ptr<ViewController>& source, bool animated,
                              std::function<void()> completion) {
    auto t = std::make_shared<ModalTransition>();
    t->kind_ = Kind::presentation;
    t->presenting_ = presenting;
    t->presented_ = presented;
    t->animated_ = animated;
    t->completion_ = std::move(completion);

    // The presenter owns the presented controller, while the link back and both transition_ links
    // are weak. They are set before loadViewIfNeeded, so code that runs while the view loads
    // already sees the relationship.
    presenting->presented_ = presented;
    presented->presenting_ = presenting;
    presented->beingPresented_ = true;
    presenting->transition_ = t;
    presented->transition_ = t;
    presented->loadViewIfNeeded();

    const ModalPresentationStyle style = resolvedPresentationStyle(presented->modalPresentationStyle());
    auto delegate = presented->transitioningDelegate();
    std::shared_ptr<PresentationController> pc;
    // A custom style asks the delegate for its controller, while other styles reuse one already
    // stored on the presented controller. If neither yields one, a built-in controller is made
    // below.
    if (style == ModalPresentationStyle::custom) {
        if (delegate) pc = delegate->presentationControllerForPresented(presented, presenting, source);
    } else {
        pc = presented->presentationController_;
    }
    if (!pc) {
        pc = style == ModalPresentationStyle::popover
                 ? std::make_shared<PopoverPresentationController>(presented, presenting)
                 : std::make_shared<PresentationController>(presented, presenting);
        pc->builtIn_ = true;
    }
    // Written on every presentation, since the controller may come from the delegate or from
    // earlier use and hold other values.
    pc->presented_ = presented;
    pc->presenting_ = presenting;
    pc->style_ = style;
    presented->presentationController_ = pc;
    t->controller_ = pc;
    if (animated && delegate) {
        t->animator_ = delegate->animationControllerForPresented(presented, presenting, source);
        // An interactor is asked for only once there is an animator. run relies on this when it
        // reads the animator's duration in the interactive branch without a null check.
        if (t->animator_) t->interactor_ = delegate->interactionControllerForPresentation(t->animator_);
    }
    t->removesPresenter_ = pc->shouldRemovePresentersView();

    auto window = presenting->view()->window();
    Rect containerFrame = window ? window->bounds() : presenting->view()->bounds();
    // These two styles cover just the presenter's area instead of the whole window, so its bounds
    // are converted out of its own coordinates.
    if (style == ModalPresentationStyle::currentContext || style == ModalPresentationStyle::overCurrentContext)
        containerFrame = presenting->view()->convert(presenting->view()->bounds(), nullptr);
    auto container = std::make_shared<TransitionContainerView>(containerFrame, pc);
    container->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    if (window) window->addSubview(container);
    pc->container_ = container;
    t->container_ = container;

    TransitionContext::Setup setup;
    setup.container = container;
    setup.from = presenting;
    setup.to = presented;
    // Left null when the presenter's view stays in place, so the context offers a view to move out
    // only if it will really be removed.
    setup.fromView = t->removesPresenter_ ? presenting->view() : nullptr;
    setup.toView = pc->presentedView();
    setup.fromInitialFrame = setup.fromFinalFrame = presenting->view()->frame();
    setup.toFinalFrame = pc->frameOfPresentedViewInContainerView();
    setup.toInitialFrame = Rect::zero();
    setup.animated = animated;
    setup.interactive = t->interactor_ && t->interactor_->wantsInteractiveStart();
    setup.style = style;
    std::weak_ptr<ModalTransition> weak = t;
    // This strong capture keeps the transition alive after present returns, because the
    // controllers refer to it weakly. The interaction callback below needs no such hold and checks
    // that the transition still exists.
    setup.onComplete = [t](bool finished) { t->finishPresentation(finished); };
    setup.onInteractionEnd = [weak](bool) {
        if (auto self = weak.lock()) self->coordinator_->interactionChanged();
    };
    auto context = std::make_shared<TransitionContext>(std::move(setup));
    t->context_ = context;
    t->coordinator_ = std::make_shared<TransitionCoordinator>(context);

    // Opens the appearance changes that finishPresentation closes. The presenter takes part only
    // if its view is to be removed, and the same flag must guard both ends to keep the calls
    // paired.
    if (t->removesPresenter_) presenting->beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);
    pc->presentationTransitionWillBegin();
    t->run(ViewController::defaultTransitionDuration);
}

std::shared_ptr<ModalTransition> ModalTransition::dismiss(const std::shared_ptr<ViewController>& presented,
                                                          bool animated, bool interactive,
                                                          std::function<void()> completion,
                                                          std::function<void(bool)> onEnd) {
    // Anything presented on top goes first, without animation: if A shows B and B shows C,
    // dismissing B removes C at once and then runs the transition for B.
    if (presented->presented_) dismissAtOnce(presented->presented_);
    auto presenting = presented->presenting_.lock();
    auto pc = presented->presentationController_;
    auto t = std::make_shared<ModalTransition>();
    t->kind_ = Kind::dismissal;
    t->presenting_ = presenting;
    t->presented_ = presented;
    t->controller_ = pc;
    // An interactive dismissal counts as animated even when the caller passes animated as false.
    t->animated_ = animated || interactive;
    t->completion_ = std::move(completion);
    t->onEnd_ = std::move(onEnd);
    t->container_ = pc ? pc->container_ : nullptr;
    t->removesPresenter_ = pc && pc->shouldRemovePresentersView();

    presented->beingDismissed_ = true;
    presented->transition_ = t;
    if (presenting) presenting->transition_ = t;
    auto delegate = presented->transitioningDelegate();
    if (t->animated_ && delegate) {
        t->animator_ = delegate->animationControllerForDismissed(presented);
        if (t->animator_ && !interactive) t->interactor_ = delegate->interactionControllerForDismissal(t->animator_);
    }

    TransitionContext::Setup setup;
    setup.container = t->container_;
    setup.from = presented;
    setup.to = presenting;
    setup.fromView = pc ? pc->presentedView() : presented->viewIfLoaded();
    // Set only when the presenter's view was taken out for the presentation and has to come back.
    setup.toView = t->removesPresenter_ && presenting ? presenting->view() : nullptr;
    setup.fromInitialFrame = setup.fromView ? setup.fromView->frame() : Rect::zero();
    setup.fromFinalFrame = Rect::zero();
    setup.toInitialFrame = setup.toFinalFrame = presenting ? presenting->view()->frame() : Rect::zero();
    setup.animated = t->animated_;
    setup.interactive = interactive || (t->interactor_ && t->interactor_->wantsInteractiveStart());
    setup.style = pc ? pc->presentationStyle() : presented->modalPresentationStyle();
    std::weak_ptr<ModalTransition> weak = t;
    setup.onComplete = [t](bool finished) { t->finishDismissal(finished); };
    setup.onInteractionEnd = [weak](bool) {
        if (auto self = weak.lock()) self->coordinator_->interactionChanged();
    };
    auto context = std::make_shared<TransitionContext>(std::move(setup));
    t->context_ = context;
    t->coordinator_ = std::make_shared<TransitionCoordinator>(context);

    presented->beginAppearanceTransition(false, t->animated_);
    if (t->removesPresenter_ && presenting) {
        presenting->beginAppearanceTransition(true, t->animated_);
        // Puts the presenter's view back before the animation, so that it is there as the
        // presented view leaves. The superview and index were saved by finishPresentation; pc
        // cannot be null here, as removesPresenter_ requires it.
        if (auto parent = pc->presenterSuperview_.lock()) {
            parent->insertSubview(presenting->view(), pc->presenterIndex_);
        }
    }
    if (pc) pc->dismissalTransitionWillBegin();
    // A sheet swipe (interactive) is animated and asks for no interaction controller, so `run`
    // starts the animator's or the built-in animation for it as for any other dismissal.
    t->run(ViewController::defaultTransitionDuration);
    return t;
}

// Chooses between no animation, an interactor, a custom animator and the built-in animation, in
// that order. The transition holds its context weakly, so if the context is gone nothing runs.
void ModalTransition::run(double duration) {
    auto context = context_.lock();
    if (!context) return;
    const bool presenting = kind_ == Kind::presentation;
    auto view = presenting ? context->viewForKey(TransitionContextKey::to)
                           : context->viewForKey(TransitionContextKey::from);
    if (!animated_) {
        if (presenting && view) {
            view->setFrame(controller_->frameOfPresentedViewInContainerView());
            container_->addSubview(view);
        }
        coordinator_->start(0);
        // Completion is queued rather than called here, and the block's copy of context keeps it
        // alive until then.
        MainQueue::shared().async([context] { context->completeTransition(true); });
        return;
    }
    // In this branch and the next, nothing here places the view or completes the context; that is
    // left to the interactor or animator, and the finishing steps wait for it.
    if (interactor_ && interactor_->wantsInteractiveStart()) {
        coordinator_->start(animator_->transitionDuration(context));
        interactor_->startInteractiveTransition(context);
        return;
    }
    if (animator_) {
        coordinator_->start(animator_->transitionDuration(context));
        animator_->animateTransition(context);
        return;
    }
    // The built-in animation.
    coordinator_->start(duration);
    const auto transitionStyle = presented_->modalTransitionStyle();
    if (presenting && view) {
        const Rect final = controller_->frameOfPresentedViewInContainerView();
        if (transitionStyle == ModalTransitionStyle::crossDissolve) {
            view->setFrame(final);
            view->setAlpha(0);
        } else {
            // Starts one container height lower: with a container 800 high and a final y of 50,
            // the view slides from 850 up to 50.
            view->setFrame(final.offsetBy(0, container_ ? container_->bounds().height() : final.height()));
        }
        container_->addSubview(view);
        View::animate(duration, [view, final] {
            view->setFrame(final);
            view->setAlpha(1);
        }, [context](bool) { context->completeTransition(!context->transitionWasCancelled()); });
    } else {
        const Rect start = view ? view->frame() : Rect::zero();
        const double startAlpha = view ? view->alpha() : 1;
        // Moving down by the full container height takes the view past the bottom edge wherever it
        // started: from y = 50 in a container 800 high it ends at 850.
        const double drop = container_ ? container_->bounds().height() : start.height();
        View::animate(duration, [view, start, drop, transitionStyle] {
            if (!view) return;
            if (transitionStyle == ModalTransitionStyle::crossDissolve)
                view->setAlpha(0);
            else
                view->setFrame(start.offsetBy(0, drop));
        }, [context, view, start, startAlpha](bool) {
            const bool finished = !context->transitionWasCancelled();
            // The animation block has already written the end values, so a cancelled dismissal
            // must restore both frame and alpha.
            if (!finished && view) {  // the sheet springs back
                view->setFrame(start);
                view->setAlpha(startAlpha);
            }
            context->completeTransition(finished);
        });
    }
}

// Settles a completed presentation or rolls back a cancelled one. The transition's own strong
// references keep both controllers alive while the links between them are cut.
void ModalTransition::finishPresentation(bool finished) {
    auto pc = controller_;
    pc->presentationTransitionDidEnd(finished);
    if (finished) {
        presented_->beingPresented_ = false;
        if (removesPresenter_) {
            auto view = presenting_->viewIfLoaded();
            if (view) {
                if (auto parent = view->superview()) {
                    // Must be saved before removeFromSuperview, after which the view's place is
                    // lost; dismiss uses it to reinsert the view at the same depth.
                    pc->presenterSuperview_ = parent;
                    pc->presenterIndex_ = indexIn(*parent, *view);
                }
                view->removeFromSuperview();
            }
        }
        presented_->endAppearanceTransition();
        if (removesPresenter_) presenting_->endAppearanceTransition();
    } else {
        if (auto view = pc->presentedView()) view->removeFromSuperview();
        if (container_) container_->removeFromSuperview();
        pc->container_ = nullptr;
        presenting_->presented_ = nullptr;
        presented_->presenting_.reset();
        presented_->beingPresented_ = false;
        // Reverses the appearance begun in present: the controller was told it would appear, so it
        // now gets a full disappearance, and a removed presenter gets the opposite pair.
        presented_->beginAppearanceTransition(false, animated_);
        presented_->endAppearanceTransition();
        if (removesPresenter_) {
            presenting_->beginAppearanceTransition(true, animated_);
            presenting_->endAppearanceTransition();
        }
    }
    end(finished);
}

// pc and presenting_ may be null here, so both are checked. A cancelled dismissal leaves the links
// and container as they were, and the controller remains presented.
void ModalTransition::finishDismissal(bool finished) {
    auto pc = controller_;
    if (pc) pc->dismissalTransitionDidEnd(finished);
    presented_->beingDismissed_ = false;
    if (finished) {
        if (auto view = pc ? pc->presentedView() : presented_->viewIfLoaded()) view->removeFromSuperview();
        if (container_) container_->removeFromSuperview();
        if (pc) pc->container_ = nullptr;
        if (presenting_) presenting_->presented_ = nullptr;
        presented_->presenting_.reset();
        presented_->endAppearanceTransition();
        if (removesPresenter_ && presenting_) presenting_->endAppearanceTransition();
    } else {
        presented_->beginAppearanceTransition(true, animated_);
        presented_->endAppearanceTransition();
        if (removesPresenter_ && presenting_) {
            presenting_->beginAppearanceTransition(false, animated_);
            // Takes out the view that dismiss had reinserted. The saved superview and index are
            // left alone, so a later dismissal can use them again.
            if (auto view = presenting_->viewIfLoaded()) view->removeFromSuperview();
            presenting_->endAppearanceTransition();
        }
    }
    end(finished);
}

void ModalTransition::end(bool finished) {
    // Keeps this object alive to the end of the method, whatever the callbacks below release.
    auto self = shared_from_this();
    if (animator_) animator_->animationEnded(finished);
    // Cleared only if it still points here, so a newer transition that has taken over the
    // controller is not lost.
    if (presented_->transition_.lock().get() == this) presented_->transition_.reset();
    if (presenting_ && presenting_->transition_.lock().get() == this) presenting_->transition_.reset();
    // A size the container took during the transition is followed at its next layout.
    if (container_) container_->setNeedsLayout();
    coordinator_->finish();
    if (presenting_) presenting_->setNeedsStatusBarAppearanceUpdate();
    // onEnd_ learns whether the transition finished and runs first; completion_ gets no argument
    // and runs after a cancelled transition too. Both are then dropped, releasing what they
    // captured.
    if (onEnd_) onEnd_(finished);
    if (completion_) completion_();
    completion_ = nullptr;
    onEnd_ = nullptr;
}

// Takes the pointer by value on purpose of lifetime: callers pass presented_, the very link that
// is set to null below, and a reference would turn null halfway through. It recurses first, so the
// topmost controller goes before those beneath it.
void ModalTransition::dismissAtOnce(std::shared_ptr<ViewController> presented) {
    if (presented->presented_) dismissAtOnce(presented->presented_);
    auto presenting = presented->presenting_.lock();
    auto pc = presented->presentationController_;
    presented->beginAppearanceTransition(false, false);
    if (pc) {
        if (auto view = pc->presentedView()) view->removeFromSuperview();
        if (pc->container_) pc->container_->removeFromSuperview();
        pc->container_ = nullptr;
    }
    if (presenting) presenting->presented_ = nullptr;
    presented->presenting_.reset();
    presented->transition_.reset();
    presented->endAppearanceTransition();
}

} // namespace kestrevane::platform
