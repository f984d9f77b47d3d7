#pragma once
// Where a reader was opened from.
// Raw values equal the case names; conversion from text is exact and case-sensitive.
#include <optional>
#include <string>

namespace kestrevane {

enum class StorySource { single, onboarding, list, favorite, inAppMessages };

std::string rawValue(StorySource value);
std::optional<StorySource> fromRawStorySource(const std::string& raw);

} // namespace kestrevane
