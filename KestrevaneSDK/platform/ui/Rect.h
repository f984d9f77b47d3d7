#pragma once
// An origin and a size. Geometry helpers treat a rectangle with a negative size as its
// standardised form (origin at the minimum corner). The "null" rectangle (infinite origin)
// is what `intersection` returns for rectangles that do not meet.
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height)
        : origin{x, y}, size{width, height} {}

    static constexpr Rect zero() { return {}; }
    static Rect null();

    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;   // absolute
    double height() const;  // absolute

    /// True for the null rectangle and for zero width or height.
    bool isEmpty() const;
    bool isNull() const;
    Rect standardized() const;
    /// Shrinks by dx/dy on each side (grows for negative values).
    Rect insetBy(double dx, double dy) const;
    /// Shrinks by the insets (`UIEdgeInsetsInsetRect`).
    Rect inset(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    /// Half-open containment: the max edges are outside.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;
    /// True when the intersection has a positive area.
    bool intersects(const Rect& other) const;
    /// The overlap, or `null()` when the rectangles do not meet.
    Rect intersection(const Rect& other) const;
    /// The smallest rectangle containing both; a null operand is ignored.
    Rect unionWith(const Rect& other) const;
    /// Smallest rectangle with integral edges containing this one.
    Rect integral() const;
    double area() const { return width() * height(); }

    bool operator==(const Rect&) const = default;
};

} // namespace kestrevane::platform
