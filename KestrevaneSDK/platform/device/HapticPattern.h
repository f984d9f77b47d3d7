#pragma once
// A haptic pattern: the events an engine's player plays, in the order given. Making one
// checks the events: a negative or non-finite time or duration is refused.
#include <vector>

#include "KestrevaneSDK/platform/device/HapticError.h"
#include "KestrevaneSDK/platform/device/HapticEvent.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane::platform {

class HapticPattern {
public:
    /// The pattern of `events` (without dynamic parameters), or why it cannot be played.
    static Result<HapticPattern, HapticError> make(std::vector<HapticEvent> events);

    const std::vector<HapticEvent>& events() const { return events_; }
    /// Seconds from the start to the end of the last event.
    double duration() const;

    friend bool operator==(const HapticPattern&, const HapticPattern&) = default;

private:
    explicit HapticPattern(std::vector<HapticEvent> events) : events_(std::move(events)) {}
    std::vector<HapticEvent> events_;
};

} // namespace kestrevane::platform
