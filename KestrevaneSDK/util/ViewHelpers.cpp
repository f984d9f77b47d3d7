/*
 * Gives views their safe-area anchors and metrics, rounds and scales them, and places pop-over
 * anchors. The anchors come from the view passed in, while the size and top edge come from the key
 * window. Rounding and scaling change the view's layer or transform directly.
 */
#include "KestrevaneSDK/util/ViewHelpers.h"

#include <memory>

#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/BezierPath.h"
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane {

namespace {

// The safe-area frame of the key window's root view, if there is one.
std::optional<platform::Rect> keyWindowSafeFrame() {
    // The search ends at the first key window: without a root controller it gives nullopt, and
    // later windows are not tried.
    for (const auto& window : platform::Application::shared().windows()) {
        if (!window || !window->isKeyWindow()) continue;
        auto root = window->rootViewController();
        if (!root) return std::nullopt;
        return root->view()->safeAreaLayoutGuide()->layoutFrame();
    }
    return std::nullopt;
}

} // namespace

platform::LayoutAnchor safeTopAnchor(platform::View& view) { return view.safeAreaLayoutGuide()->topAnchor(); }
platform::LayoutAnchor safeBottomAnchor(platform::View& view) { return view.safeAreaLayoutGuide()->bottomAnchor(); }
platform::LayoutAnchor safeLeftAnchor(platform::View& view) { return view.safeAreaLayoutGuide()->leftAnchor(); }
platform::LayoutAnchor safeRightAnchor(platform::View& view) { return view.safeAreaLayoutGuide()->rightAnchor(); }

platform::Size safeSize(const platform::View&) {
    if (auto frame = keyWindowSafeFrame()) return frame->size;
    return platform::Screen::main().bounds().size;
}

double safeY(const platform::View&) {
    if (auto frame = keyWindowSafeFrame()) return frame->origin.y;
    return 0;
}

void roundAllCorners(platform::View& view, double radius) {
    view.layer()->setCornerRadius(radius);
    view.layer()->setMasksToBounds(true);
}

void roundTopCorners(platform::View& view, double radius) {
    auto mask = platform::ShapeLayer::create();
    // The path uses the bounds of this moment, so call this after the view has its size, and again
    // after a resize.
    mask->path = platform::BezierPath::withRoundedRect(
        view.bounds(), platform::RectCorner::topLeft | platform::RectCorner::topRight, {radius, radius});
    view.layer()->setMask(mask);
}

// Moving the anchor point alone would shift the view, and the translation cancels that shift. For
// a 200 × 100 view and anchor (0, 1), tx is -0.5 * 200 = -100 and ty is 0.5 * 100 = 50. At the
// centre (0.5, 0.5) both are 0.
void applyTransform(platform::View& view, double scale, platform::Point anchorPoint) {
    view.layer()->setAnchorPoint(anchorPoint);
    const platform::Rect bounds = view.bounds();
    // Scaling by s after translating by (d / s) in the scaled space moves the view by d on
    // screen; the matrix is written with d directly so that no division by s is needed.
    platform::AffineTransform transform;
    transform.a = scale;
    transform.d = scale;
    transform.tx = (anchorPoint.x - 0.5) * bounds.size.width;
    transform.ty = (anchorPoint.y - 0.5) * bounds.size.height;
    // The transform is built afresh and replaces the previous one, so repeated calls do not
    // multiply their scales.
    view.setTransform(transform);
}

std::shared_ptr<platform::View> centredPopoverAnchor(platform::View& view, std::shared_ptr<platform::View>& anchor) {
    if (!anchor) anchor = std::make_shared<platform::View>(platform::Rect());
    const platform::Rect bounds = view.bounds();
    // Computed again on each call, so the anchor follows size changes: a 200 × 100 view gives the
    // origin (100, 50).
    anchor->setFrame(platform::Rect(bounds.width() / 2, bounds.height() / 2, 2, 2));
    // An anchor that already sits in this view is not added a second time.
    if (anchor->superview().get() != &view) view.addSubview(anchor);
    return anchor;
}

} // namespace kestrevane
