/*
 * Places a message on screen in one of three styles, from a single set of values. The transition
 * delegate made for the message's type creates a presentation controller for its frame, backdrop
 * and gestures, and a separate animator for each direction. The controller sets up the backdrop
 * and the view when the presentation begins and undoes them when a presentation fails or a
 * dismissal completes. In between, layout passes reapply the computed frame, except while a sheet
 * is held by a drag or is springing back. That hold is simply the recorded start position of the
 * drag, so whichever path ends a drag also decides when layout takes over again.
 */
#include "KestrevaneSDK/messages/IAMPresentation.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "KestrevaneSDK/messages/IAMTransitionAnimators.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

// A cap rather than a fixed width: the frame code takes the smaller of this and the container's
// width, so a narrow iPad window still holds the card.
constexpr double kPadCardWidth = 420;
constexpr double kCardMargin = 16;
constexpr double kPadSheetLift = 32;

// The ratio is width over height, so 420 at 0.8 gives 420 / 0.8 = 525. A zero, negative or
// non-finite ratio falls back to 0.8, which keeps the division from yielding an infinite or
// negative height.
double cardHeight(double width, double ratio) {
    if (!std::isfinite(ratio) || ratio <= 0) ratio = 0.8;
    return width / ratio;
}

} // namespace

IAMPresentationController::IAMPresentationController(const std::shared_ptr<platform::ViewController>& presented,
                                                     const std::shared_ptr<platform::ViewController>& presenting,
                                                     IAMPresentationValues values)
    : platform::PresentationController(presented, presenting), values_(values) {}

// The frame depends on the type in the values, not on the controller's class. Without a container
// there is nothing to measure and the result is an empty rectangle.
platform::Rect IAMPresentationController::frameOfPresentedViewInContainerView() const {
    auto container = containerView();
    if (!container) return {};
    const auto bounds = container->bounds();
    const double W = bounds.size.width;
    const double H = bounds.size.height;
    const bool pad = UIDevice::isIpad();
    switch (values_.type) {
    case IAMPresentType::bottomSheet: {
        const double width = pad ? std::min(kPadCardWidth, W) : W;
        const double lift = pad ? kPadSheetLift : 0;
        // The height is limited to the space above the lift, and never goes below zero in a tiny
        // container. On an iPad window of 1024 by 768 at ratio 0.8 the card is 420 by 525, with x
        // = (1024 - 420) / 2 = 302 and y = 768 - 32 - 525 = 211.
        const double height = std::max(0.0, std::min(cardHeight(width, values_.ratio), H - lift));
        return {(W - width) / 2, H - lift - height, width, height};
    }
    case IAMPresentType::popUp: {
        const double width = pad ? std::min(kPadCardWidth, W) : std::max(0.0, W - 2 * kCardMargin);
        const auto safe = container->safeAreaInsets();
        const double top = safe.top + kCardMargin;
        const double bottom = H - safe.bottom - kCardMargin;
        // With H = 844 and safe insets of 47 and 34, top is 63, bottom is 794 and the room is 731.
        // A card 358 wide at ratio 0.4 would be 895 tall, so it is cut to 731; its centred y of
        // 56.5 is then raised to 63. Taking the larger of top and bottom - height as the upper
        // limit keeps it from falling below the lower one, which std::clamp requires, even when
        // there is no room at all.
        const double room = std::max(0.0, bottom - top);
        const double height = std::min(cardHeight(width, values_.ratio), room);
        // Centred on the container; a card that would cross a margin there moves inside it.
        const double y = std::clamp((H - height) / 2, top, std::max(top, bottom - height));
        return {(W - width) / 2, y, width, height};
    }
    case IAMPresentType::fullScreen:
        break;
    }
    return bounds;
}

namespace {

// Runs `change` alongside the transition in progress, or at once without one.
void alongsideTransition(const std::shared_ptr<platform::ViewController>& presented, std::function<void()> change) {
    // The closure given to the coordinator holds a copy of the change, so the original can still
    // be run here when the coordinator turns the request down.
    auto coordinator = presented ? presented->transitionCoordinator() : nullptr;
    if (!coordinator || !coordinator->animateAlongsideTransition([change](auto&) { change(); })) change();
}

} // namespace

void IAMPresentationController::presentationTransitionWillBegin() {
    platform::PresentationController::presentationTransitionWillBegin();
    auto container = containerView();
    auto presented = presentedView();
    if (!container || !presented) return;
    if (values_.type != IAMPresentType::fullScreen) {
        // The dimming strength sits in the colour, while the view's own alpha runs from 0 to 1.
        // The transitions and the drag can therefore treat 1 as fully dimmed without knowing the
        // message's backdrop alpha.
        dimmView_ = platform::View::create(container->bounds());
        dimmView_->setBackgroundColor(platform::Color::rgba(0, 0, 0, values_.backdropAlpha));
        dimmView_->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth |
                                       platform::AutoresizingMask::flexibleHeight);
        // Weak, because this controller owns the backdrop, which holds the recognizer and its
        // closure; a strong reference would close the cycle and keep them all alive.
        std::weak_ptr<IAMPresentationController> weak =
            std::static_pointer_cast<IAMPresentationController>(shared_from_this());
        dimmView_->addGestureRecognizer(
            std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
                if (auto controller = weak.lock()) controller->handleTap();
            }));
        container->addSubview(dimmView_);
        dimmView_->setAlpha(0);
        auto dimm = dimmView_;
        alongsideTransition(presentedViewController(), [dimm] { dimm->setAlpha(1); });
    }
    // The presented view is added after the backdrop, so it lies above it and taps on the card do
    // not land on the backdrop.
    presented->setFrame(frameOfPresentedViewInContainerView());
    container->addSubview(presented);
}

void IAMPresentationController::presentationTransitionDidEnd(bool completed) {
    // A completed presentation keeps its backdrop until the dismissal ends.
    if (completed) return;
    if (dimmView_) dimmView_->removeFromSuperview();
    dimmView_.reset();
    if (auto presented = presentedView()) presented->removeFromSuperview();
}

void IAMPresentationController::dismissalTransitionWillBegin() {
    platform::PresentationController::dismissalTransitionWillBegin();
    if (!dimmView_) return;
    auto dimm = dimmView_;
    alongsideTransition(presentedViewController(), [dimm] { dimm->setAlpha(0); });
}

void IAMPresentationController::dismissalTransitionDidEnd(bool completed) {
    // The backdrop is dropped only once the message has really gone; after an unfinished dismissal
    // the controller still holds it.
    if (!completed || !dimmView_) return;
    dimmView_->removeFromSuperview();
    dimmView_.reset();
}

void IAMPresentationController::containerViewWillLayoutSubviews() {
    auto presented = presentedView();
    if (!presented || !containerView() || holdsPresentedView()) return;
    // A view that is not in this container, because it was not added yet or was already taken out,
    // is left where it is.
    if (presented->superview() == containerView()) presented->setFrame(frameOfPresentedViewInContainerView());
}

void IAMPresentationController::handleTap() {
    if (values_.disableClose) return;
    if (auto presenting = presentingViewController()) presenting->dismiss(true);
}

// ---- bottom sheet ----------------------------------------------------------------------------------

void IAMBottomSheetPresentationController::presentationTransitionWillBegin() {
    // The base class must run first, as it is what puts the presented view into the container.
    IAMPresentationController::presentationTransitionWillBegin();
    auto presented = presentedView();
    if (!presented || !containerView()) return;
    std::weak_ptr<IAMBottomSheetPresentationController> weak =
        std::static_pointer_cast<IAMBottomSheetPresentationController>(shared_from_this());
    pan_ = std::make_shared<platform::PanGestureRecognizer>([weak](platform::GestureRecognizer& recognizer) {
        if (auto controller = weak.lock())
            controller->panGestureAction(static_cast<platform::PanGestureRecognizer&>(recognizer));
    });
    presented->addGestureRecognizer(pan_);
}

void IAMBottomSheetPresentationController::dismissalTransitionDidEnd(bool completed) {
    IAMPresentationController::dismissalTransitionDidEnd(completed);
    if (!pan_) return;
    if (auto view = pan_->view()) view->removeGestureRecognizer(pan_);
    pan_.reset();
    startPositionPan_.reset();
}

// Began records where the sheet stands, changed moves it from there, and every ending either hands
// the sheet to a dismissal or springs it back.
void IAMBottomSheetPresentationController::panGestureAction(platform::PanGestureRecognizer& recognizer) {
    auto view = recognizer.view();
    if (!view) return;
    switch (recognizer.state()) {
    case platform::GestureState::began:
        // Numbers the drags, so that the end of an earlier spring-back can tell that a newer drag
        // has taken over.
        ++drag_;
        startPositionPan_ = view->frame().origin;
        break;
    case platform::GestureState::changed: {
        if (!startPositionPan_) return;
        // The offset is added to the recorded start, not to the current frame, so moves do not
        // accumulate. A sheet resting at 300 and pulled down by 100 stands at 400, with the
        // backdrop at 300 / 400 = 0.75.
        const double dy = recognizer.translation(view).y;
        if (dy < 0) return;
        auto frame = view->frame();
        frame.origin.y = startPositionPan_->y + dy;
        view->setFrame(frame);
        // The backdrop fades as the sheet goes down; a sheet reaching the top keeps it whole.
        if (auto dimm = dimmView()) dimm->setAlpha(frame.origin.y > 0 ? std::min(1.0, startPositionPan_->y / frame.origin.y) : 1.0);
        break;
    }
    case platform::GestureState::ended:
        if (!values().disableClose && recognizer.velocity(view).y >= closingVelocity) {
            // Refused while the sheet is still rising: it goes back instead.
            auto presenting = presentingViewController();
            // The start position is cleared only when the dismissal was accepted. After a refusal
            // it is still needed, because the spring-back below returns the sheet to it.
            if (presenting && presenting->dismiss(true)) {
                startPositionPan_.reset();
                return;
            }
        }
        springBack();
        break;
    case platform::GestureState::cancelled:
    case platform::GestureState::failed:
        springBack();
        break;
    default:
        break;
    }
}

// The sheet returns to where the drag found it, the backdrop whole again.
void IAMBottomSheetPresentationController::springBack() {
    auto view = presentedView();
    // Without a recorded start there is no place to go back to, for instance when the drag ended
    // without having begun here.
    if (!startPositionPan_ || !view) {
        startPositionPan_.reset();
        return;
    }
    auto frame = view->frame();
    frame.origin = *startPositionPan_;
    auto dimm = dimmView();
    std::weak_ptr<IAMBottomSheetPresentationController> weak =
        std::static_pointer_cast<IAMBottomSheetPresentationController>(shared_from_this());
    // The start position stays set until the animation has finished, so a layout pass meanwhile
    // does not interfere with the moving sheet. If drag 1 is springing back when drag 2 begins,
    // the counter reads 2, the first animation's completion sees 1, and the new start survives.
    platform::View::animate(
        springBackDuration,
        [view, frame, dimm] {
            view->setFrame(frame);
            if (dimm) dimm->setAlpha(1);
        },
        [weak, drag = drag_](bool) {
            // A new drag may have begun meanwhile: its start stays.
            if (auto controller = weak.lock(); controller && controller->drag_ == drag) controller->startPositionPan_.reset();
        });
}

// ---- delegates ---------------------------------------------------------------------------------------

std::shared_ptr<IAMTransitionDelegate> IAMTransitionDelegate::make(const IAMPresentationValues& values) {
    // Pairs each type with its delegate. The pairing matters because the controllers read the type
    // again for their frame and backdrop: a delegate built by hand with another type would mix two
    // styles.
    switch (values.type) {
    case IAMPresentType::bottomSheet:
        return std::make_shared<BottomSheetTransitionDelegate>(values);
    case IAMPresentType::popUp:
        return std::make_shared<ModalTransitionDelegate>(values);
    case IAMPresentType::fullScreen:
        break;
    }
    // Full screen is also the fallback for a value outside the enumeration.
    return std::make_shared<FullScreenTransitionDelegate>(values);
}

std::shared_ptr<platform::PresentationController> IAMTransitionDelegate::presentationControllerForPresented(
    const std::shared_ptr<platform::ViewController>& presented, const std::shared_ptr<platform::ViewController>& presenting,
    const std::shared_ptr<platform::ViewController>& source) {
    // The source stands in when no presenting controller is given.
    return makeController(presented, presenting ? presenting : source);
}

std::shared_ptr<platform::AnimatedTransitioning> IAMTransitionDelegate::animationControllerForPresented(
    const std::shared_ptr<platform::ViewController>&, const std::shared_ptr<platform::ViewController>&,
    const std::shared_ptr<platform::ViewController>&) {
    return makeAnimator(true);
}

std::shared_ptr<platform::AnimatedTransitioning> IAMTransitionDelegate::animationControllerForDismissed(
    const std::shared_ptr<platform::ViewController>&) {
    return makeAnimator(false);
}

std::shared_ptr<platform::PresentationController> BottomSheetTransitionDelegate::makeController(
    const std::shared_ptr<platform::ViewController>& presented, const std::shared_ptr<platform::ViewController>& presenting) const {
    return std::make_shared<IAMBottomSheetPresentationController>(presented, presenting, values_);
}

std::shared_ptr<platform::AnimatedTransitioning> BottomSheetTransitionDelegate::makeAnimator(bool isPresented) const {
    // The sheet's animator takes no animation type, so the message's choice of animation affects
    // only pop-ups and full-screen messages.
    return std::make_shared<IAMBottomSheetAnimator>(isPresented);
}

std::shared_ptr<platform::PresentationController> ModalTransitionDelegate::makeController(
    const std::shared_ptr<platform::ViewController>& presented, const std::shared_ptr<platform::ViewController>& presenting) const {
    return std::make_shared<IAMModalPresentationController>(presented, presenting, values_);
}

std::shared_ptr<platform::AnimatedTransitioning> ModalTransitionDelegate::makeAnimator(bool isPresented) const {
    return std::make_shared<IAMModalAnimator>(isPresented, values_.animation);
}

std::shared_ptr<platform::PresentationController> FullScreenTransitionDelegate::makeController(
    const std::shared_ptr<platform::ViewController>& presented, const std::shared_ptr<platform::ViewController>& presenting) const {
    // Gets the same values as the others; it is their full-screen type that makes the shared code
    // skip the backdrop.
    return std::make_shared<IAMFullScreenPresentationController>(presented, presenting, values_);
}

std::shared_ptr<platform::AnimatedTransitioning> FullScreenTransitionDelegate::makeAnimator(bool isPresented) const {
    return std::make_shared<IAMFullScreenAnimator>(isPresented, values_.animation);
}

} // namespace kestrevane
