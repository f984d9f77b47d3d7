/*
 * Builds a pattern only from events whose times pass a check, after the output has had its chance
 * to refuse, and computes the pattern's length.
 */
#include "KestrevaneSDK/platform/device/HapticPattern.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

Result<HapticPattern, HapticError> HapticPattern::make(std::vector<HapticEvent> events) {
    if (auto refused = HapticOutput::refusalOf(HapticOperation::makePattern)) {
        return Result<HapticPattern, HapticError>::failure(*refused);
    }
    for (const auto& event : events) {
        // Infinity would pass the >= 0 tests, so finiteness is checked separately.
        const bool valid = std::isfinite(event.relativeTime) && std::isfinite(event.duration) &&
                           event.relativeTime >= 0 && event.duration >= 0;
        if (!valid) {
            return Result<HapticPattern, HapticError>::failure(
                HapticError{"The pattern holds an event with an invalid time or duration."});
        }
    }
    return Result<HapticPattern, HapticError>::success(HapticPattern(std::move(events)));
}

double HapticPattern::duration() const {
    double end = 0;
    // Events may overlap in any order: one at 0 lasting 2 and one at 1 lasting 0.5 give 2, not
    // 1.5. No events give 0.
    for (const auto& event : events_) end = std::max(end, event.relativeTime + event.duration);
    return end;
}

} // namespace kestrevane::platform
