/*
 * Turns a scroll offset into cube or zoom-out geometry for one page, keeping no state between
 * calls. For the cube, cubeFace gives the angle that cubeTransform takes and the edge that
 * setAnchorPoint can apply. For zoom-out, zoomOutPage gives the page index that zoomOutStep
 * measures from. Only setAnchorPoint changes a view.
 */
#include "KestrevaneSDK/reader/PageTransitions.h"

#include <cmath>

#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

namespace {
constexpr double kCubeFaceDegrees = 60;
constexpr double kFlatFaceLimit = 59.999;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kCubePerspective = 0.002;
} // namespace

std::optional<CubeFace> cubeFace(double offsetX, double readerWidth, double pagerWidth, int index) {
    // Written as a negated comparison so that NaN is refused along with zero and negative widths.
    if (!(readerWidth > 0) || !(pagerWidth > 0)) return std::nullopt;
    const double base = offsetX * (kCubeFaceDegrees / readerWidth);
    const double progress = offsetX / pagerWidth;
    const double angle = base - kCubeFaceDegrees * index;
    CubeFace face;
    // At offset 195 and width 390, face 0 turns by 30 degrees and face 1 by -30; at offset 390,
    // face 0 reaches 60 and lies flat.
    face.rotation = (angle > kFlatFaceLimit || angle < -kFlatFaceLimit) ? 0 : angle * kRadiansPerDegree;
    face.anchorPoint = {progress > index ? 1.0 : 0.0, 0.5};
    return face;
}

platform::Transform3D cubeTransform(double rotation) {
    platform::Transform3D t = platform::Transform3D::identity();
    t.m34 = kCubePerspective;
    return t.rotatedBy(rotation, 0, 1, 0);
}

std::optional<int> zoomOutPage(double offsetX, double readerWidth) {
    if (!(readerWidth > 0)) return std::nullopt;
    // Single precision absorbs tiny shortfalls: 389.9999999 / 390 rounds to 1, giving page 1
    // rather than 0.
    return static_cast<int>(std::floor(static_cast<float>(offsetX / readerWidth)));
}

std::optional<ZoomOutStep> zoomOutStep(double offsetX, double readerWidth, int page, double pageFrameWidth) {
    if (!(readerWidth > 0)) return std::nullopt;
    const double w = readerWidth;
    // At width 390, one full page of scroll gives k = -39 and s = 0.9.
    const double k = (offsetX - w * page) / -10;
    const double s = (w + k) / w;
    const double m = (w - pageFrameWidth) * 0.5;
    ZoomOutStep step;
    step.transform = platform::AffineTransform::makeScale(s, s).translatedBy(offsetX - (w * page + m), 0);
    step.alpha = m / -40 + 1;
    return step;
}

void setAnchorPoint(platform::View& view, platform::Point anchorPoint) {
    auto& layer = *view.layer();
    const platform::Rect bounds = view.bounds();
    const platform::Point old = layer.anchorPoint();
    const platform::AffineTransform t = view.transform();
    const platform::Point newPoint =
        t.apply(platform::Point{bounds.width() * anchorPoint.x, bounds.height() * anchorPoint.y});
    const platform::Point oldPoint = t.apply(platform::Point{bounds.width() * old.x, bounds.height() * old.y});
    platform::Point position = layer.position();
    position.x += newPoint.x - oldPoint.x;
    position.y += newPoint.y - oldPoint.y;
    // Position shifts by the anchor's transformed distance: untransformed and 100 wide, going from
    // x 0.5 to 0 moves it by -50.
    layer.setPosition(position);
    layer.setAnchorPoint(anchorPoint);
}

} // namespace kestrevane
