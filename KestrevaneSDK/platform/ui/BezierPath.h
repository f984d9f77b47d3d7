#pragma once
// A recorded vector path: how it was made (rectangle, rounded rectangle with chosen
// corners, oval) plus any elements appended afterwards. Nothing is rasterised; `bounds()`
// is the box of the shape (control points included for curves).
#include <vector>

#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

/// Corners of a rectangle, combinable as bits.
enum class RectCorner : unsigned {
    none = 0,
    topLeft = 1,
    topRight = 2,
    bottomLeft = 4,
    bottomRight = 8,
    allCorners = 15,
};
constexpr RectCorner operator|(RectCorner a, RectCorner b) {
    return static_cast<RectCorner>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(RectCorner set, RectCorner corner) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(corner)) == static_cast<unsigned>(corner);
}

struct BezierPath {
    enum class Shape { empty, rect, roundedRect, oval };
    struct Element {
        enum class Kind { moveTo, lineTo, curveTo, quadCurveTo, close };
        Kind kind = Kind::moveTo;
        Point point;
        Point control1;
        Point control2;
        bool operator==(const Element&) const = default;
    };

    Shape shape = Shape::empty;
    Rect rect;
    RectCorner corners = RectCorner::none;
    Size cornerRadii;
    std::vector<Element> elements;

    static BezierPath withRect(const Rect& r);
    /// All four corners rounded with `radius`.
    static BezierPath withRoundedRect(const Rect& r, double radius);
    /// Only `corners` rounded, with radii `radii`.
    static BezierPath withRoundedRect(const Rect& r, RectCorner corners, Size radii);
    static BezierPath withOvalIn(const Rect& r);

    void move(Point p);
    void addLine(Point p);
    void addCurve(Point to, Point control1, Point control2);
    void addQuadCurve(Point to, Point control);
    void close();

    bool isEmpty() const { return shape == Shape::empty && elements.empty(); }
    Rect bounds() const;

    bool operator==(const BezierPath&) const = default;
};

} // namespace kestrevane::platform
