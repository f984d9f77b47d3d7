#pragma once
// A width and height in points.
namespace kestrevane::platform {

struct Size {
    double width = 0;
    double height = 0;

    static constexpr Size zero() { return {}; }
    bool operator==(const Size&) const = default;
};

} // namespace kestrevane::platform
