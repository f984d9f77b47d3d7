#include "KestrevaneSDK/stories/StoriesInstall.h"

#include <utility>

#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/stories/StoryService.h"

namespace kestrevane {

void installStoryServices() {
    auto& core = CoreHooks::shared();
    core.loadWidgetStories = [](const CoreHooks::Tags& tags,
                                std::function<void(std::optional<std::vector<WidgetStory>>)> complete) {
        StoryService::getStoriesWith("default", tags, false,
                                     [complete = std::move(complete)](StoryService::FeedResult result) {
                                         if (!complete) return;
                                         if (result.isFailure() || !result.value()) {
                                             complete(std::nullopt);
                                             return;
                                         }
                                         std::vector<WidgetStory> stories;
                                         for (const auto& story : result.value()->stories) {
                                             stories.push_back(WidgetStory::from(*story));
                                         }
                                         complete(std::move(stories));
                                     });
    };
    core.removeFromFavorite = [](const std::string& storyID, CoreHooks::BoolCompletion complete) {
        StoryService::removeFromFavorite(storyID, std::move(complete));
    };
    core.removeAllFavorites = [](const std::string& timingKey, CoreHooks::BoolCompletion complete) {
        StoryService::removeAllFavorites(timingKey.empty() ? std::nullopt : std::optional<std::string>(timingKey),
                                         std::move(complete));
    };
    core.loadSingleForReader = [](const std::string& storyID, CoreHooks::BoolCompletion complete) {
        StoryService::getSingle(storyID, false, [complete = std::move(complete)](StoryService::StoryResult result) {
            if (complete) complete(result.isSuccess());
        });
    };
}

} // namespace kestrevane
