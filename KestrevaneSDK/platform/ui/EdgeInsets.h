#pragma once
// Distances inwards from each edge of a rectangle.
namespace kestrevane::platform {

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static constexpr EdgeInsets zero() { return {}; }
    static constexpr EdgeInsets all(double value) { return {value, value, value, value}; }
    bool operator==(const EdgeInsets&) const = default;
};

} // namespace kestrevane::platform
