#pragma once
// How the message reader comes on screen: a transitioning delegate, a presentation controller
// and an animator for each of the three kinds of message.
//
// Frames, in the container (the window), W its width, H its height:
// - bottom sheet: W wide (420 on an iPad, centred, 32 points above the bottom), W ÷ ratio
//   tall, flush with the bottom; never taller than the container;
// - pop-up: W − 32 wide with 16-point margins (420 on an iPad), W ÷ ratio tall, its centre
//   on the container's centre; it stays between the safe areas less 16 points on each side:
//   a card that would cross one of those margins there moves just inside it, and one taller
//   than the room between them takes the room's height;
// - full screen: the container's bounds.
// The presentation controller puts the reader's view into the container at its frame (again
// whenever the container lays out, unless the sheet is being dragged); a presentation that
// does not complete leaves neither backdrop nor view behind.
// Sheets and pop-ups dim the host behind them (black at the backdrop's alpha, faded in and out
// with the transition); a tap on the backdrop closes the message unless it forbids closing. A
// full-screen message has no backdrop. The host's view stays in place beneath.
//
// The sheet can be dragged down: it follows the finger (dragging up does nothing) while the
// backdrop fades (its alpha is the sheet's resting top ÷ its current top); released at
// 500 points per second or faster downwards it closes the message, otherwise — and always
// when the message forbids closing, or when the drag is cancelled — it springs back in 0.2 s
// with the backdrop restored.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "KestrevaneSDK/messages/IAMAppearance.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

namespace platform {
class PanGestureRecognizer;
}

/// What a presentation takes from the message (defaults for a message without appearance).
struct IAMPresentationValues {
    IAMPresentType type = IAMPresentType::bottomSheet;
    double backdropAlpha = 0.35;
    double ratio = 0.8;
    bool disableClose = false;
    IAMAnimationType animation = IAMAnimationType::zoom;
};

/// What the three presentation controllers share: the frame, the backdrop and its tap.
class IAMPresentationController : public platform::PresentationController {
public:
    IAMPresentationController(const std::shared_ptr<platform::ViewController>& presented,
                              const std::shared_ptr<platform::ViewController>& presenting,
                              IAMPresentationValues values);

    const IAMPresentationValues& values() const { return values_; }
    /// The backdrop while presented (none for a full-screen message).
    const std::shared_ptr<platform::View>& dimmView() const { return dimmView_; }

    platform::Rect frameOfPresentedViewInContainerView() const override;
    bool shouldPresentInFullscreen() const override { return true; }
    bool shouldRemovePresentersView() const override { return false; }
    void presentationTransitionWillBegin() override;
    void presentationTransitionDidEnd(bool completed) override;
    void dismissalTransitionWillBegin() override;
    void dismissalTransitionDidEnd(bool completed) override;
    void containerViewWillLayoutSubviews() override;

    /// The backdrop was tapped: the message is dismissed, animated, unless it forbids closing.
    void handleTap();

protected:
    /// True while the presented view is moved by hand (a drag): layout leaves it alone.
    virtual bool holdsPresentedView() const { return false; }

private:
    IAMPresentationValues values_;
    std::shared_ptr<platform::View> dimmView_;
};

class IAMBottomSheetPresentationController final : public IAMPresentationController {
public:
    using IAMPresentationController::IAMPresentationController;

    /// Installed on the presented view from the start of the presentation to the end of the
    /// dismissal.
    const std::shared_ptr<platform::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    /// Where the sheet was when the current drag began.
    std::optional<platform::Point> startPositionPan() const { return startPositionPan_; }

    void presentationTransitionWillBegin() override;
    void dismissalTransitionDidEnd(bool completed) override;
    void panGestureAction(platform::PanGestureRecognizer& recognizer);

    static constexpr double closingVelocity = 500;
    static constexpr double springBackDuration = 0.2;

protected:
    bool holdsPresentedView() const override { return startPositionPan_.has_value(); }

private:
    void springBack();

    std::shared_ptr<platform::PanGestureRecognizer> pan_;
    std::optional<platform::Point> startPositionPan_;
    std::uint64_t drag_ = 0;  // drags begun
};

class IAMModalPresentationController final : public IAMPresentationController {
public:
    using IAMPresentationController::IAMPresentationController;
};

class IAMFullScreenPresentationController final : public IAMPresentationController {
public:
    using IAMPresentationController::IAMPresentationController;
};

/// The three delegates share the values and hand them to their controller and animators.
class IAMTransitionDelegate : public platform::TransitioningDelegate {
public:
    explicit IAMTransitionDelegate(IAMPresentationValues values) : values_(values) {}
    const IAMPresentationValues& values() const { return values_; }

    /// The delegate for the message's kind.
    static std::shared_ptr<IAMTransitionDelegate> make(const IAMPresentationValues& values);

    std::shared_ptr<platform::PresentationController> presentationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) final;
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) final;
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<platform::ViewController>& dismissed) final;

protected:
    virtual std::shared_ptr<platform::PresentationController> makeController(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting) const = 0;
    virtual std::shared_ptr<platform::AnimatedTransitioning> makeAnimator(bool isPresented) const = 0;

    IAMPresentationValues values_;
};

class BottomSheetTransitionDelegate final : public IAMTransitionDelegate {
public:
    using IAMTransitionDelegate::IAMTransitionDelegate;

protected:
    std::shared_ptr<platform::PresentationController> makeController(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting) const override;
    std::shared_ptr<platform::AnimatedTransitioning> makeAnimator(bool isPresented) const override;
};

class ModalTransitionDelegate final : public IAMTransitionDelegate {
public:
    using IAMTransitionDelegate::IAMTransitionDelegate;

protected:
    std::shared_ptr<platform::PresentationController> makeController(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting) const override;
    std::shared_ptr<platform::AnimatedTransitioning> makeAnimator(bool isPresented) const override;
};

class FullScreenTransitionDelegate final : public IAMTransitionDelegate {
public:
    using IAMTransitionDelegate::IAMTransitionDelegate;

protected:
    std::shared_ptr<platform::PresentationController> makeController(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting) const override;
    std::shared_ptr<platform::AnimatedTransitioning> makeAnimator(bool isPresented) const override;
};

} // namespace kestrevane
