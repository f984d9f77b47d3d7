#pragma once
// Custom modal transitions: the delegate that supplies a presentation controller, an
// animator and an optional interaction controller (see ViewController.h for when each is
// asked). Every answer may be null to fall back to the built-in behaviour.
//
// Platform name mapping:
//   animationController(forPresented:presenting:source:) → animationControllerForPresented
//   animationController(forDismissed:)                    → animationControllerForDismissed
//   interactionControllerForPresentation(using:)          → interactionControllerForPresentation
//   interactionControllerForDismissal(using:)             → interactionControllerForDismissal
//   presentationController(forPresented:presenting:source:) → presentationControllerForPresented
#include <memory>

namespace kestrevane::platform {

class ViewController;
class PresentationController;
class TransitionContext;

/// An animator: it must eventually call `context->completeTransition(...)` exactly once.
class AnimatedTransitioning {
public:
    virtual ~AnimatedTransitioning() = default;
    virtual double transitionDuration(const std::shared_ptr<TransitionContext>& context) = 0;
    virtual void animateTransition(const std::shared_ptr<TransitionContext>& context) = 0;
    virtual void animationEnded(bool transitionCompleted) { (void)transitionCompleted; }
};

/// Drives a transition interactively instead of `animateTransition`.
class InteractiveTransitioning {
public:
    virtual ~InteractiveTransitioning() = default;
    virtual void startInteractiveTransition(const std::shared_ptr<TransitionContext>& context) = 0;
    /// False makes the transition start non-interactively (the animator runs).
    virtual bool wantsInteractiveStart() const { return true; }
};

class TransitioningDelegate {
public:
    virtual ~TransitioningDelegate() = default;
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ViewController>& presented, const std::shared_ptr<ViewController>& presenting,
        const std::shared_ptr<ViewController>& source) {
        (void)presented, (void)presenting, (void)source;
        return nullptr;
    }
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ViewController>& dismissed) {
        (void)dismissed;
        return nullptr;
    }
    virtual std::shared_ptr<InteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<AnimatedTransitioning>& animator) {
        (void)animator;
        return nullptr;
    }
    virtual std::shared_ptr<InteractiveTransitioning> interactionControllerForDismissal(
        const std::shared_ptr<AnimatedTransitioning>& animator) {
        (void)animator;
        return nullptr;
    }
    virtual std::shared_ptr<PresentationController> presentationControllerForPresented(
        const std::shared_ptr<ViewController>& presented, const std::shared_ptr<ViewController>& presenting,
        const std::shared_ptr<ViewController>& source) {
        (void)presented, (void)presenting, (void)source;
        return nullptr;
    }
};

} // namespace kestrevane::platform
