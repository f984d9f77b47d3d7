#pragma once
// What tests and benchmarks read of a headless story list beyond its callbacks.
#include <memory>
#include <vector>

#include "KestrevaneSDK/lists/StoryListAPI.h"
#include "KestrevaneSDK/models/Story.h"

namespace kestrevane {

struct StoryListAPITestAccess {
    /// The cells the list would build for `stories` now.
    static StoryListAPI::Cells makeCellsData(const StoryListAPI& list, const std::vector<std::shared_ptr<Story>>& stories) {
        return list.makeCellsData(stories);
    }
};

} // namespace kestrevane
