/*
 * Replaces a view's gradient sublayers with one new gradient layer. The angle becomes a start and
 * an end point in unit coordinates, and the sorted steps become two parallel lists of colours and
 * locations. The frame is taken from the bounds at the time of the call, so a later resize needs
 * another call.
 */
#include "KestrevaneSDK/util/LinearGradient.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane::detail {

void applyLinearGradientSteps(platform::View& view, std::vector<std::pair<std::string, double>> steps,
                              float angle) {
    const auto& layer = view.layer();
    // A copy of the list, so removing layers does not disturb the loop.
    const auto sublayers = layer->sublayers();
    for (const auto& sublayer : sublayers) {
        if (std::dynamic_pointer_cast<platform::GradientLayer>(sublayer)) sublayer->removeFromSuperlayer();
    }

    auto gradient = platform::GradientLayer::create();
    gradient->setFrame(view.bounds());

    // Single-precision throughout, as the angle's own type.
    constexpr float pi = 3.1415925f;
    // Subtracting 90 turns "0 is up" into "0 is right": angle 90 gives theta 0 and runs from (0,
    // 0.5) to (1, 0.5).
    const float theta = (angle - 90.0f) * pi / 180.0f;
    const double s = static_cast<double>(std::sin(theta));
    const double c = static_cast<double>(std::cos(theta));
    gradient->startPoint = {0.5 - c * 0.5, 0.5 - s * 0.5};
    gradient->endPoint = {0.5 + c * 0.5, 0.5 + s * 0.5};

    // Stable, so two steps at the same position keep their given order and form a hard edge.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<double> locations;
    for (const auto& [color, position] : steps) {
        gradient->colors.push_back(UIColor::colorWithRGBA(color));
        locations.push_back(static_cast<double>(static_cast<float>(position / 100)));
    }
    gradient->locations = std::move(locations);

    layer->insertSublayer(gradient, 0);
}

} // namespace kestrevane::detail
