#pragma once
// A view's background gradient described by colour steps and an angle. Main thread only.
//
// `applyLinearGradient(view, colorSteps, angle)`:
// - removes every gradient sublayer the view's layer has (other sublayers keep their order)
//   and inserts a new one beneath all other content, framed to the view's bounds;
// - the angle is in degrees as in CSS linear gradients: 0 runs upwards, 90 to the right,
//   180 downwards (unit coordinates, y growing downwards);
// - steps are drawn in ascending `position` (percent, 0 to 100; equal positions keep their
//   order), each `color` read by `UIColor::colorWithRGBA`, at location position / 100.
// `colorSteps` is any list whose elements have `color` (hex text) and `position` (number).
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

namespace detail {
void applyLinearGradientSteps(platform::View& view, std::vector<std::pair<std::string, double>> steps,
                              float angle);
}

template <class ColorSteps>
void applyLinearGradient(platform::View& view, const ColorSteps& colorSteps, float angle) {
    std::vector<std::pair<std::string, double>> steps;
    for (const auto& step : colorSteps) steps.emplace_back(step.color, static_cast<double>(step.position));
    detail::applyLinearGradientSteps(view, std::move(steps), angle);
}

} // namespace kestrevane
