#pragma once
// The main screen: bounds in points, native bounds in pixels (portrait), scale. Settable for
// tests; `resetForTesting()` restores a 375 × 812 phone screen at scale 3 (1125 × 2436).
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class Screen {
public:
    static Screen& main();
    void resetForTesting();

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
    Screen() { resetForTesting(); }
    Rect bounds_;
    Rect nativeBounds_;
    double scale_ = 3;
};

} // namespace kestrevane::platform
