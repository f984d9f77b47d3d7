#pragma once
// A point in a view's coordinate space (points, y grows downwards).
namespace kestrevane::platform {

struct Point {
    double x = 0;
    double y = 0;

    static constexpr Point zero() { return {}; }
    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    bool operator==(const Point&) const = default;
};

} // namespace kestrevane::platform
