#pragma once
// An sRGB colour with red, green, blue and alpha components (r, g, b, a) in 0.0 to 1.0. Equality is an
// exact comparison of the four components.
namespace kestrevane::platform {

struct Color {
    double r = 0;  // red
    double g = 0;  // green
    double b = 0;  // blue
    double a = 1;  // alpha

    static constexpr Color rgba(double red, double green, double blue, double alpha = 1) {
        return {red, green, blue, alpha};
    }
    static constexpr Color white(double w, double alpha = 1) { return {w, w, w, alpha}; }

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 1, 0, 1}; }
    static constexpr Color orange() { return {1, 0.5, 0, 1}; }
    static constexpr Color systemBlue() { return {0, 122.0 / 255, 1, 1}; }

    /// The same colour with another alpha.
    constexpr Color withAlphaComponent(double alpha) const { return {r, g, b, alpha}; }

    bool operator==(const Color&) const = default;
};

} // namespace kestrevane::platform
