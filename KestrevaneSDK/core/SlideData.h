#pragma once
// One slide of a story as the host sees it: its story, its position (0 first) and the
// payload the slide's script attached.
#include <optional>
#include <string>

#include "KestrevaneSDK/core/StoryData.h"

namespace kestrevane {

struct SlideData {
    std::optional<StoryData> storyData;
    int index = 0;
    std::optional<std::string> payload;

    bool operator==(const SlideData&) const = default;
};

} // namespace kestrevane
