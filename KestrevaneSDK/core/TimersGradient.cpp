/*
 * Supplies the default timeline gradient and the member-by-member equality of gradients.
 */
#include "KestrevaneSDK/core/TimersGradient.h"

namespace kestrevane {

TimersGradient TimersGradient::defaultGradient() {
    // Colours and locations pair by index: alpha 0 belongs to stop 0.0, alpha 0.1 to stop 1.0.
    return TimersGradient{{platform::Color::white(0, 0), platform::Color::white(0, 0.1)},
                          platform::Point{0.5, 1.0}, platform::Point{0.5, 0.0}, {0.0, 1.0}, 200};
}

bool TimersGradient::operator==(const TimersGradient&) const = default;

} // namespace kestrevane
