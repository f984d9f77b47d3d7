#include "KestrevaneSDK/messages/IAMPresentation.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

constexpr double kPadCardWidth = 420;
constexpr double kCardMargin = 16;
constexpr double kPadSheetLift = 32;

double cardHeight(double width, double ratio) {
    if (!std::isfinite(ratio) || ratio <= 0) ratio = 0.8;
    return width / ratio;
}

} // namespace

IAMPresentationController::IAMPresentationController(const std::shared_ptr<platform::ViewController>& presented,
                                                     const std::shared_ptr<platform::ViewController>& presenting,
                                                     IAMPresentationValues values)
    : platform::PresentationController(presented, presenting), values_(values) {}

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
        const double height = std::max(0.0, std::min(cardHeight(width, values_.ratio), H - lift));
        return {(W - width) / 2, H - lift - height, width, height};
    }
    case IAMPresentType::popUp: {
        const double width = pad ? std::min(kPadCardWidth, W) : std::max(0.0, W - 2 * kCardMargin);
        const auto safe = container->safeAreaInsets();
        const double room = std::max(0.0, H - safe.top - safe.bottom - 2 * kCardMargin);
        const double height = std::min(cardHeight(width, values_.ratio), room);
        return {(W - width) / 2, safe.top + kCardMargin + (room - height) / 2, width, height};
    }
    case IAMPresentType::fullScreen:
        break;
    }
    return bounds;
}

void IAMPresentationController::presentationTransitionWillBegin() {
    auto container = containerView();
    if (!container || values_.type == IAMPresentType::fullScreen) return;
    dimmView_ = platform::View::create(container->bounds());
    dimmView_->setBackgroundColor(platform::Color::rgba(0, 0, 0, values_.backdropAlpha));
    dimmView_->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth | platform::AutoresizingMask::flexibleHeight);
    std::weak_ptr<IAMPresentationController> weak =
        std::static_pointer_cast<IAMPresentationController>(shared_from_this());
    dimmView_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
        if (auto controller = weak.lock()) controller->handleTap();
    }));
    container->insertSubview(dimmView_, 0);
    dimmView_->setAlpha(0);
    auto dimm = dimmView_;
    auto presented = presentedViewController();
    auto coordinator = presented ? presented->transitionCoordinator() : nullptr;
    if (!coordinator || !coordinator->animateAlongsideTransition([dimm](auto&) { dimm->setAlpha(1); }))
        dimm->setAlpha(1);
}

void IAMPresentationController::presentationTransitionDidEnd(bool completed) {
    if (completed || !dimmView_) return;
    dimmView_->removeFromSuperview();
    dimmView_.reset();
}

void IAMPresentationController::dismissalTransitionWillBegin() {
    if (!dimmView_) return;
    auto dimm = dimmView_;
    auto presented = presentedViewController();
    auto coordinator = presented ? presented->transitionCoordinator() : nullptr;
    if (!coordinator || !coordinator->animateAlongsideTransition([dimm](auto&) { dimm->setAlpha(0); }))
        dimm->setAlpha(0);
}

void IAMPresentationController::dismissalTransitionDidEnd(bool completed) {
    if (!completed || !dimmView_) return;
    dimmView_->removeFromSuperview();
    dimmView_.reset();
}

void IAMPresentationController::handleTap() {
    if (values_.disableClose) return;
    if (auto presenting = presentingViewController()) presenting->dismiss(true);
}

std::shared_ptr<platform::PresentationController> IAMTransitionDelegate::presentationControllerForPresented(
    const std::shared_ptr<platform::ViewController>& presented, const std::shared_ptr<platform::ViewController>& presenting,
    const std::shared_ptr<platform::ViewController>& source) {
    return std::make_shared<IAMPresentationController>(presented, presenting ? presenting : source, values_);
}

} // namespace kestrevane
