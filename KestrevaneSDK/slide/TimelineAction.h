#pragma once
// What a slide script asks of its slide's timeline. Conversion from text is exact and
// case-sensitive: any other text is no action (the bridge reads it as `pause`).
#include <optional>
#include <string>

namespace kestrevane {

enum class TimelineAction {
    /// "start": the slide plays from the reported position.
    start,
    /// "pause": the slide is paused.
    pause,
    /// "stop": the slide is stopped.
    stop,
    /// "before_start": the slide is about to start; its bar goes back to empty.
    stoper,
};

std::string rawValue(TimelineAction value);
std::optional<TimelineAction> fromRawTimelineAction(const std::string& raw);

} // namespace kestrevane
