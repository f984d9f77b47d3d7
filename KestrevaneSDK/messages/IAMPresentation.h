#pragma once
// How the message reader comes on screen: one transitioning delegate and presentation
// controller for the three kinds of message.
//
// Frames, in the container (the window), W its width, H its height:
// - bottom sheet: W wide (420 on an iPad, centred, 32 points above the bottom), W ÷ ratio
//   tall, flush with the bottom; never taller than the container;
// - pop-up: W − 32 wide with 16-point margins (420 on an iPad), W ÷ ratio tall, centred;
//   never taller than the room between the safe areas less 16 points on each side (the
//   height yields to the margins);
// - full screen: the container's bounds.
// Sheets and pop-ups dim the host behind them (black at the backdrop's alpha); a tap on the
// backdrop closes the message unless it forbids closing. A full-screen message has no
// backdrop. The host's view stays in place beneath.
//
// Main thread only.
#include <memory>

#include "KestrevaneSDK/messages/IAMAppearance.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

/// What a presentation takes from the message (defaults for a message without appearance).
struct IAMPresentationValues {
    IAMPresentType type = IAMPresentType::bottomSheet;
    double backdropAlpha = 0.35;
    double ratio = 0.8;
    bool disableClose = false;
    IAMAnimationType animation = IAMAnimationType::zoom;
};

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

    /// The backdrop was tapped: the message is dismissed, animated, unless it forbids closing.
    void handleTap();

private:
    IAMPresentationValues values_;
    std::shared_ptr<platform::View> dimmView_;
};

class IAMTransitionDelegate : public platform::TransitioningDelegate {
public:
    explicit IAMTransitionDelegate(IAMPresentationValues values) : values_(values) {}
    const IAMPresentationValues& values() const { return values_; }

    std::shared_ptr<platform::PresentationController> presentationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) override;

private:
    IAMPresentationValues values_;
};

} // namespace kestrevane
