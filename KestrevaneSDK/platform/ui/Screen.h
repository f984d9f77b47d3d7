#pragma once
// The main screen: bounds in points, native bounds in pixels (portrait), scale. A headless
// host has no display: the screen starts as a 375 × 812 phone screen at scale 3
// (1125 × 2436), and the host sets the one it shows with `configure`.
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return bounds_; }
    Rect nativeBounds() const { return nativeBounds_; }
    double scale() const { return scale_; }
    double nativeScale() const { return scale_; }

    void setBounds(const Rect& bounds) { bounds_ = bounds; }
    void setNativeBounds(const Rect& bounds) { nativeBounds_ = bounds; }
    void setScale(double scale) { scale_ = scale; }
    /// Sets bounds, scale and the matching portrait native bounds at once.
    void configure(Size points, double scale);

private:
    Screen() { configure({375, 812}, 3); }
    Rect bounds_;
    Rect nativeBounds_;
    double scale_ = 3;
};

} // namespace kestrevane::platform
