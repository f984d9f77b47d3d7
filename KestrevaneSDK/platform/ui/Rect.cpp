/*
 * Computes edges, overlaps and insets for rectangles whose stored size may be negative. The edge
 * accessors go through standardized() and the absolute width and height, so the operations built
 * on them need no sign handling. The null rectangle is recognised by its infinite origin and is
 * mostly dealt with first, because infinity would spread through the arithmetic.
 */
#include "KestrevaneSDK/platform/ui/Rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrevane::platform {

Rect Rect::null() {
    const double inf = std::numeric_limits<double>::infinity();
    return Rect(inf, inf, 0, 0);
}

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        // The origin moves while the width is still negative: x 10 with width -4 becomes x 6 with
        // width 4, and maxX is 10.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const { return minX() + width(); }
double Rect::maxY() const { return minY() + height(); }
double Rect::midX() const { return minX() + width() / 2; }
double Rect::midY() const { return minY() + height() / 2; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Insetting a 10 by 10 rectangle by 6 leaves -2, which gives null rather than a flipped
    // rectangle.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::inset(const EdgeInsets& i) const {
    Rect r = standardized();
    return Rect(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                r.size.height - i.top - i.bottom);
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    // Leaving out the max edges means a point on the border between two adjoining rectangles
    // belongs to just one of them.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& o) const {
    if (isNull() || o.isNull()) return false;
    // Edges may coincide here, so a rectangle contains itself.
    return o.minX() >= minX() && o.maxX() <= maxX() && o.minY() >= minY() && o.maxY() <= maxY();
}

Rect Rect::intersection(const Rect& o) const {
    if (isNull() || o.isNull()) return null();
    const double x0 = std::max(minX(), o.minX());
    const double y0 = std::max(minY(), o.minY());
    const double x1 = std::min(maxX(), o.maxX());
    const double y1 = std::min(maxY(), o.maxY());
    // Strict comparison keeps touching rectangles non-null: (0, 0, 10, 10) and (10, 0, 5, 5) give
    // (10, 0, 0, 5), which intersects() then rejects for its zero width.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& o) const {
    Rect r = intersection(o);
    return !r.isNull() && r.width() > 0 && r.height() > 0;
}

Rect Rect::unionWith(const Rect& o) const {
    if (isNull()) return o.standardized();
    // Without these two checks an infinite origin would stretch the union to infinity.
    if (o.isNull()) return standardized();
    const double x0 = std::min(minX(), o.minX());
    const double y0 = std::min(minY(), o.minY());
    const double x1 = std::max(maxX(), o.maxX());
    const double y1 = std::max(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::integral() const {
    if (isNull()) return *this;
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    // Edges are rounded, not the size: x 0.5 with width 1 runs from 0 to 2, so the width becomes
    // 2.
    const double x1 = std::ceil(maxX());
    const double y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace kestrevane::platform
