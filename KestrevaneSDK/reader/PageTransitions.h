#pragma once
// The geometry of the reader's page transitions, computed from the pager's content offset
// on every scroll event (nothing is kept between events).
//
// - Cube: every page is a face of a cube turned about its vertical edge. The face of page i
//   at content offset x, with the reader width W and the pager's frame width Wp, turns by
//   x·60/W − 60·i degrees; a face more than one face away (|angle| ≥ 60) lies flat. It turns
//   about its right edge while it lies left of the scroll position (x/Wp > i), else about
//   its left edge.
// - Zoom-out: the page being left shrinks towards 90 % while the next page slides over it;
//   with fading it also fades (to about 0.51 just before a 390-point page settles).
// A width of 0 (a reader not laid out yet, no window) gives no geometry: the caller leaves
// the pages as they are.
#include <optional>

#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Transform3D.h"

namespace kestrevane {

namespace platform {
class View;
}

struct CubeFace {
    /// Radians about the vertical axis; 0 for a face lying flat.
    double rotation = 0;
    /// (0, 0.5) or (1, 0.5): the edge the face turns about.
    platform::Point anchorPoint{0, 0.5};

    bool operator==(const CubeFace&) const = default;
};

/// The face of page `index`; nothing when either width is not positive.
std::optional<CubeFace> cubeFace(double offsetX, double readerWidth, double pagerWidth, int index);
/// The layer transform of a face: perspective m34 = +0.002, then the rotation about (0, 1, 0).
platform::Transform3D cubeTransform(double rotation);

/// The page the zoom-out measures from: floor(offset / width) in single precision.
/// Nothing when the width is not positive.
std::optional<int> zoomOutPage(double offsetX, double readerWidth);

struct ZoomOutStep {
    platform::AffineTransform transform;
    /// The opacity of the page when the transition fades.
    double alpha = 1;
};

/// The step for a page at or left of `page`, whose frame (with its current transform) is
/// `pageFrameWidth` wide. Nothing when the width is not positive.
std::optional<ZoomOutStep> zoomOutStep(double offsetX, double readerWidth, int page, double pageFrameWidth);

/// Moves `view`'s anchor point without moving it on screen: its layer's position follows the
/// anchor through the view's affine transform.
void setAnchorPoint(platform::View& view, platform::Point anchorPoint);

} // namespace kestrevane
