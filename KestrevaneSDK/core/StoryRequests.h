#pragma once
// What the entry object asks of the story service: widget stories, favorite removals and the
// single story a reader asks for; implemented by the story service, registered at start-up.
//
// Not registered: every request fails at once (nil, false).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/WidgetStory.h"

namespace kestrevane {

class StoryRequests {
public:
    using BoolCompletion = std::function<void(bool)>;
    using Tags = std::vector<std::string>;
    virtual ~StoryRequests() = default;

    /// Loads the "default" feed with `tags` as widget records; the completion receives nil on
    /// any failure (including no connection), exactly once, on the main queue.
    virtual void loadWidgetStories(const Tags& tags,
                                   std::function<void(std::optional<std::vector<WidgetStory>>)> complete) = 0;
    /// Removes one story from the user's favorites; true on success. Exactly once, main queue.
    virtual void removeFromFavorite(const std::string& storyID, BoolCompletion complete) = 0;
    /// Removes all favorites, completing the timing of `timingKey` (empty: the service times
    /// it); true on success. Exactly once, main queue.
    virtual void removeAllFavorites(const std::string& timingKey, BoolCompletion complete) = 0;
    /// Loads a single story for a reader that asked to show it; true when it loaded. Exactly
    /// once, main queue.
    virtual void loadSingleForReader(const std::string& storyID, BoolCompletion complete) = 0;

    static std::shared_ptr<StoryRequests> fallback();
};

} // namespace kestrevane
