/*
 * Builds, combines and inverts 2-D affine transforms and applies them to points, sizes and
 * rectangles. The `...By` helpers all go through `concatenating`, with the new step on the left so
 * that it acts first.
 */
#include "KestrevaneSDK/platform/ui/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace kestrevane::platform {

AffineTransform AffineTransform::makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
AffineTransform AffineTransform::makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
AffineTransform AffineTransform::makeRotation(double r) {
    const double s = std::sin(r), k = std::cos(r);
    return {k, s, -s, k, 0, 0};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& t) const {
    // Row-vector convention: [x y 1] * this * t.
    return {a * t.a + b * t.c,        a * t.b + b * t.d,        c * t.a + d * t.c,
            c * t.b + d * t.d,        tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

// Scaling comes before what is already there: a translation by (10, 0) scaled by (2, 2) takes (1,
// 1) to (2, 2) and then to (12, 2).
AffineTransform AffineTransform::scaledBy(double sx, double sy) const {
    return makeScale(sx, sy).concatenating(*this);
}
AffineTransform AffineTransform::translatedBy(double x, double y) const {
    return makeTranslation(x, y).concatenating(*this);
}
AffineTransform AffineTransform::rotatedBy(double r) const {
    return makeRotation(r).concatenating(*this);
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // Only an exact zero counts as not invertible; a tiny determinant is still divided by and
    // gives very large entries.
    if (det == 0) return *this;
    AffineTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // Uses the inverted linear part, so `r.a` to `r.d` must be set first. For scale 2 and `tx` 10,
    // `r.a` is 0.5 and `r.tx` is -5, which takes 12 back to 1.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(tx * r.b + ty * r.d);
    return r;
}

Point AffineTransform::apply(Point p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

Size AffineTransform::apply(Size s) const {
    return {a * s.width + c * s.height, b * s.width + d * s.height};
}

Rect AffineTransform::apply(const Rect& rect) const {
    if (rect.isNull()) return rect;
    const Rect r = rect.standardized();
    const Point pts[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                          apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    // Starts from a real corner rather than zero, as the box need not contain the origin. A
    // quarter turn takes the rectangle at (0, 0) sized 2 × 1 to one at (-1, 0) sized 1 × 2.
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace kestrevane::platform
