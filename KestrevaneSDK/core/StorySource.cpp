/*
 * Converts between a source and its text through two separate tables. A new source needs a line in
 * both, otherwise its text no longer converts back.
 */
#include "KestrevaneSDK/core/StorySource.h"

namespace kestrevane {

std::string rawValue(StorySource value) {
    switch (value) {
    case StorySource::single: return "single";
    case StorySource::onboarding: return "onboarding";
    case StorySource::list: return "list";
    case StorySource::favorite: return "favorite";
    case StorySource::inAppMessages: return "inAppMessages";
    }
    // Reached only for a number cast to StorySource that matches no enumerator.
    return {};
}

// Unknown text gives nullopt rather than a default source, so the caller decides: "List" is
// refused, "list" is accepted.
std::optional<StorySource> fromRawStorySource(const std::string& raw) {
    if (raw == "single") return StorySource::single;
    if (raw == "onboarding") return StorySource::onboarding;
    if (raw == "list") return StorySource::list;
    if (raw == "favorite") return StorySource::favorite;
    if (raw == "inAppMessages") return StorySource::inAppMessages;
    return std::nullopt;
}

} // namespace kestrevane
