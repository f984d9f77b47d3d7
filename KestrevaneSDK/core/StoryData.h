#pragma once
// A story as the host sees it in events. `feed` is "default" for a list without a feed name
// and empty when the event names no feed; `payload` is set for user-generated stories only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/core/StoryType.h"

namespace kestrevane {

struct StoryData {
    std::optional<std::string> id;
    /// The story's statistics title.
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> tags;
    std::string feed;
    int slidesCount = 0;
    StoryType type = StoryType::story;
    StorySource source = StorySource::list;
    std::optional<std::map<std::string, std::string>> payload;

    bool operator==(const StoryData&) const = default;
};

} // namespace kestrevane
