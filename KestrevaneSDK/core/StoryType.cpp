/*
 * Converts between a content kind and its text through two tables that have to stay in step when a
 * kind is added.
 */
#include "KestrevaneSDK/core/StoryType.h"

namespace kestrevane {

std::string rawValue(StoryType value) {
    switch (value) {
    case StoryType::story: return "story";
    case StoryType::storyUGC: return "storyUGC";
    case StoryType::iam: return "iam";
    case StoryType::banner: return "banner";
    }
    return {};
}

// The comparison is exact, so "storyUGC" converts while "storyugc" gives nullopt.
std::optional<StoryType> fromRawStoryType(const std::string& raw) {
    if (raw == "story") return StoryType::story;
    if (raw == "storyUGC") return StoryType::storyUGC;
    if (raw == "iam") return StoryType::iam;
    if (raw == "banner") return StoryType::banner;
    return std::nullopt;
}

} // namespace kestrevane
