#pragma once
// A slide page's playback state as its slide's timeline reports it. Raw values equal the case
// names; conversion from text is exact and case-sensitive. Where a state is stored from a
// text, a text that is no state stores `stop`.
#include <optional>
#include <string>

namespace kestrevane {

enum class StoryViewState { play, pause, stop, freeze };

std::string rawValue(StoryViewState value);
std::optional<StoryViewState> fromRawStoryViewState(const std::string& raw);

} // namespace kestrevane
