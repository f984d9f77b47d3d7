#pragma once
// How controllers come over a message on screen (a story reader, a game reader, a host
// controller): full screen over the message, which stays in place beneath.
//
// - The presented view is pinned to the container's edges.
// - Coming in: with the cover-vertical style the view starts one height down and slides up
//   while it fades in; with any other style it only fades in. Going out it fades out, whatever
//   the style. Both run 0.35 s with the cubic curve (0.2, 1.0), (0.42, 1.0) on the clock; a
//   transition with no view to animate completes at once.
// - The delegate calls `animationPresent` when an animator for the presentation is asked for
//   and `animationDismiss` for the dismissal, once each, before the animation starts (the
//   message reader marks its message covered and uncovered there).
// Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"

namespace kestrevane {

class IAMFullScreenContentPresentationController : public platform::PresentationController {
public:
    using platform::PresentationController::PresentationController;
    bool shouldPresentInFullscreen() const override { return false; }
    bool shouldRemovePresentersView() const override { return false; }
    void presentationTransitionWillBegin() override;
    void presentationTransitionDidEnd(bool completed) override;
};

class IAMFullScreenContentAnimator : public platform::AnimatedTransitioning {
public:
    static constexpr double duration = 0.35;

    IAMFullScreenContentAnimator(std::optional<bool> isPresented, platform::ModalTransitionStyle transitionStyle)
        : isPresented(isPresented), transitionStyle(transitionStyle) {}

    std::optional<bool> isPresented;
    platform::ModalTransitionStyle transitionStyle;

    double transitionDuration(const std::shared_ptr<platform::TransitionContext>& context) override;
    void animateTransition(const std::shared_ptr<platform::TransitionContext>& context) override;
};

class IAMFullScreenContentTransitionDelegate : public platform::TransitioningDelegate {
public:
    platform::ModalTransitionStyle transitionStyle = platform::ModalTransitionStyle::crossDissolve;
    std::function<void()> animationPresent = [] {};
    std::function<void()> animationDismiss = [] {};

    std::shared_ptr<platform::PresentationController> presentationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) override;
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) override;
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<platform::ViewController>& dismissed) override;
};

} // namespace kestrevane
