/*
 * Builds path values and works out their box. The factories fill in a shape and its rectangle, the
 * element calls append to a list beside it, and bounds() merges both.
 */
#include "KestrevaneSDK/platform/ui/BezierPath.h"

namespace kestrevane::platform {

BezierPath BezierPath::withRect(const Rect& r) {
    BezierPath p;
    p.shape = Shape::rect;
    p.rect = r.standardized();
    return p;
}

BezierPath BezierPath::withRoundedRect(const Rect& r, double radius) {
    return withRoundedRect(r, RectCorner::allCorners, Size{radius, radius});
}

BezierPath BezierPath::withRoundedRect(const Rect& r, RectCorner corners, Size radii) {
    BezierPath p;
    p.shape = Shape::roundedRect;
    p.rect = r.standardized();
    p.corners = corners;
    p.cornerRadii = radii;
    return p;
}

BezierPath BezierPath::withOvalIn(const Rect& r) {
    BezierPath p;
    p.shape = Shape::oval;
    p.rect = r.standardized();
    return p;
}

void BezierPath::move(Point p) { elements.push_back({Element::Kind::moveTo, p, {}, {}}); }
void BezierPath::addLine(Point p) { elements.push_back({Element::Kind::lineTo, p, {}, {}}); }
void BezierPath::addCurve(Point to, Point c1, Point c2) {
    elements.push_back({Element::Kind::curveTo, to, c1, c2});
}
void BezierPath::addQuadCurve(Point to, Point c) {
    elements.push_back({Element::Kind::quadCurveTo, to, c, {}});
}
void BezierPath::close() { elements.push_back({Element::Kind::close, {}, {}, {}}); }

Rect BezierPath::bounds() const {
    // Starting from the null rectangle lets the first point set the box, where a zero one would
    // pull in the origin. A line from (10, 10) to (30, 20) gives origin (10, 10), size 20 by 10.
    Rect box = shape == Shape::empty ? Rect::null() : rect;
    auto add = [&](Point p) { box = box.unionWith(Rect(p.x, p.y, 0, 0)); };
    for (const Element& e : elements) {
        switch (e.kind) {
        case Element::Kind::close: break;
        // Falls through on purpose: a cubic curve adds both control points and its end, a
        // quadratic one control1 and its end.
        case Element::Kind::curveTo: add(e.control2); [[fallthrough]];
        case Element::Kind::quadCurveTo: add(e.control1); [[fallthrough]];
        default: add(e.point);
        }
    }
    return box.isNull() ? Rect::zero() : box;
}

} // namespace kestrevane::platform
