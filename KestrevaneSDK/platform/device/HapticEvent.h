#pragma once
// One event of a haptic pattern: its kind, when it starts (seconds from the start of the
// pattern) and, for continuous events, how long it lasts. Named parameters (intensity,
// sharpness) are optional; without them the engine plays its defaults.
#include <string>
#include <utility>
#include <vector>

namespace kestrevane::platform {

struct HapticEvent {
    enum class Type { hapticTransient, hapticContinuous, audioContinuous, audioCustom };

    Type type = Type::hapticContinuous;
    std::vector<std::pair<std::string, double>> parameters;
    double relativeTime = 0;
    double duration = 0;

    friend bool operator==(const HapticEvent&, const HapticEvent&) = default;
};

} // namespace kestrevane::platform
