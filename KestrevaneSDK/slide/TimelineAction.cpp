/*
 * Maps timeline actions to script text and back; `stoper` is the one case whose text,
 * "before_start", differs from its name.
 */
#include "KestrevaneSDK/slide/TimelineAction.h"

namespace kestrevane {

std::string rawValue(TimelineAction value) {
    switch (value) {
    case TimelineAction::start: return "start";
    case TimelineAction::pause: return "pause";
    case TimelineAction::stop: return "stop";
    case TimelineAction::stoper: return "before_start";
    }
    // A value outside the enumeration reads as "pause", while unknown text below gives no action.
    return "pause";
}

std::optional<TimelineAction> fromRawTimelineAction(const std::string& raw) {
    if (raw == "start") return TimelineAction::start;
    if (raw == "pause") return TimelineAction::pause;
    if (raw == "stop") return TimelineAction::stop;
    if (raw == "before_start") return TimelineAction::stoper;
    return std::nullopt;
}

} // namespace kestrevane
