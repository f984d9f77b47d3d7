/*
 * Provides one shared screen, built on first use, and derives its pixel bounds from points and
 * scale.
 */
#include "KestrevaneSDK/platform/ui/Screen.h"

#include <algorithm>

namespace kestrevane::platform {

Screen& Screen::main() {
    static Screen instance;
    return instance;
}

void Screen::configure(Size points, double scale) {
    bounds_ = Rect(0, 0, points.width, points.height);
    scale_ = scale;
    // Sorting the sides keeps native bounds portrait: 812 by 375 at scale 3 still gives 1125 by
    // 2436.
    const double shortSide = std::min(points.width, points.height) * scale;
    const double longSide = std::max(points.width, points.height) * scale;
    nativeBounds_ = Rect(0, 0, shortSide, longSide);
}

} // namespace kestrevane::platform
