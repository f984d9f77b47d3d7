#pragma once
// Small view helpers every view of the library uses: safe-area anchors and metrics, corner
// rounding and a scale about an anchor point. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/LayoutAnchor.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Size.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

/// The top, bottom, left and right (not leading/trailing) anchors of the view's safe-area
/// guide.
platform::LayoutAnchor safeTopAnchor(platform::View& view);
platform::LayoutAnchor safeBottomAnchor(platform::View& view);
platform::LayoutAnchor safeLeftAnchor(platform::View& view);
platform::LayoutAnchor safeRightAnchor(platform::View& view);

/// The size of the key window's safe area (its root controller's view's safe-area frame);
/// the main screen's size when there is no key window or it has no root controller. Does not
/// depend on `view`.
platform::Size safeSize(const platform::View& view);
/// The top edge of the same safe-area frame; 0 without a key window or root controller.
double safeY(const platform::View& view);

/// Layer corner radius `radius`, clipping to the bounds.
void roundAllCorners(platform::View& view, double radius);
/// Masks the layer with a rounded rectangle over the current bounds whose top corners have
/// `radius`; the mask does not follow later size changes.
void roundTopCorners(platform::View& view, double radius);

/// Scales the view by `scale` about `anchorPoint` (unit coordinates of its bounds): the
/// layer's anchor point moves there and the transform keeps the view in place, so at scale
/// 1 nothing moves on screen. Every value stays finite, also for scale 0 or an empty view.
void applyTransform(platform::View& view, double scale, platform::Point anchorPoint);

/// The 2 × 2 point at the centre of `view` that pop-overs over it are anchored at: `anchor`,
/// made on first use and kept by the caller, placed at the centre and put into `view` again
/// each time, so any number of pop-overs adds one view at most.
std::shared_ptr<platform::View> centredPopoverAnchor(platform::View& view, std::shared_ptr<platform::View>& anchor);

} // namespace kestrevane
