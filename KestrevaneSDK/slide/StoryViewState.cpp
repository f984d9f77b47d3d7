/*
 * Maps playback states to text and back; the two functions mirror each other, so a state added to
 * one needs its branch in the other to survive a round trip.
 */
#include "KestrevaneSDK/slide/StoryViewState.h"

namespace kestrevane {

std::string rawValue(StoryViewState value) {
    switch (value) {
    case StoryViewState::play: return "play";
    case StoryViewState::pause: return "pause";
    case StoryViewState::stop: return "stop";
    case StoryViewState::freeze: return "freeze";
    }
    // Reached only by a value outside the enumeration, which gives empty text.
    return {};
}

std::optional<StoryViewState> fromRawStoryViewState(const std::string& raw) {
    if (raw == "play") return StoryViewState::play;
    if (raw == "pause") return StoryViewState::pause;
    if (raw == "stop") return StoryViewState::stop;
    if (raw == "freeze") return StoryViewState::freeze;
    return std::nullopt;
}

} // namespace kestrevane
