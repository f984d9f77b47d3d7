#pragma once
// The current story of a stack feed, as the stack reader needs it: its id, deep link and
// game reference. Built by the library only.
#include <optional>
#include <string>

#include "KestrevaneSDK/core/DeepGameObject.h"

namespace kestrevane {

struct StackFeedStory {
    std::string id;
    std::string deepLink;
    std::optional<DeepGameObject> deepGame;

    bool operator==(const StackFeedStory&) const = default;
};

} // namespace kestrevane
