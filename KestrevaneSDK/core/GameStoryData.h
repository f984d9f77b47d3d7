#pragma once
// A game and the slide it was opened from.
#include <optional>
#include <string>

#include "KestrevaneSDK/core/SlideData.h"

namespace kestrevane {

struct GameStoryData {
    std::optional<SlideData> slideData;
    std::optional<std::string> gameID;

    bool operator==(const GameStoryData&) const = default;
};

} // namespace kestrevane
