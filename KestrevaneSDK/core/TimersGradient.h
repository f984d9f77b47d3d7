#pragma once
// The gradient drawn behind a slide's timeline: colours in order, start and end points in
// the layer's unit coordinate space, colour stops and the band's height in points.
#include <vector>

#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Point.h"

namespace kestrevane {

struct TimersGradient {
    std::vector<platform::Color> colors;
    platform::Point startPoint;
    platform::Point endPoint;
    std::vector<double> locations;
    double height = 0;

    /// The library's default: transparent black at the bottom to black at alpha 0.1 at the
    /// top, 200 points high.
    static TimersGradient defaultGradient();

    bool operator==(const TimersGradient&) const;
};

} // namespace kestrevane
