#pragma once
// The kind of content a slide view shows.
// Raw values equal the case names; conversion from text is exact and case-sensitive.
#include <optional>
#include <string>

namespace kestrevane {

enum class StoryType { story, storyUGC, iam, banner };

std::string rawValue(StoryType value);
std::optional<StoryType> fromRawStoryType(const std::string& raw);

} // namespace kestrevane
