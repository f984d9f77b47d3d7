#pragma once
// The width-to-height ratio with which content from the backend asks to be drawn (a message's
// card, a banner, a story cover). Such a ratio sizes a view: the height is a width divided by
// it. A ratio is sound when it is a finite number from `minimumContentRatio` to
// `maximumContentRatio` (a page at most twenty times as tall as it is wide, or as wide as it
// is tall); the readers of these ratios put their default in place of any other.
#include <cmath>

namespace kestrevane {

inline constexpr double minimumContentRatio = 0.05;
inline constexpr double maximumContentRatio = 20;

/// True for a ratio that may size a view.
inline bool isSoundContentRatio(double ratio) {
    return std::isfinite(ratio) && ratio >= minimumContentRatio && ratio <= maximumContentRatio;
}

} // namespace kestrevane
