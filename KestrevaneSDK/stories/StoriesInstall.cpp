/*
 * Puts a stateless adapter into the AreaService slot for StoryRequests, so that code knowing only
 * that interface can reach the static StoryService calls. Requests pass straight through; for the
 * two loads the answer is narrowed on its way back, a feed to a list of widget stories and a
 * single story to plain success or failure.
 */
#include "KestrevaneSDK/stories/StoriesInstall.h"

#include <memory>
#include <utility>

#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

class StoryServiceRequests final : public StoryRequests {
public:
    void loadWidgetStories(const Tags& tags,
                           std::function<void(std::optional<std::vector<WidgetStory>>)> complete) override {
        StoryService::getStoriesWith("default", tags, false,
                                     [complete = std::move(complete)](StoryService::FeedResult result) {
                                         if (!complete) return;
                                         // A successful result can still hold a null feed pointer,
                                         // so both are tested. Nothing means the load failed; a
                                         // feed without playable stories gives an empty list
                                         // instead.
                                         if (result.isFailure() || !result.value()) {
                                             complete(std::nullopt);
                                             return;
                                         }
                                         std::vector<WidgetStory> stories;
                                         for (const auto& story : result.value()->stories) {
                                             // Dereferenced without a check because getStoriesWith
                                             // has already dropped null entries from the list.
                                             stories.push_back(WidgetStory::from(*story));
                                         }
                                         complete(std::move(stories));
                                     });
    }
    void removeFromFavorite(const std::string& storyID, BoolCompletion complete) override {
        StoryService::removeFromFavorite(storyID, std::move(complete));
    }
    void removeAllFavorites(const std::string& timingKey, BoolCompletion complete) override {
        // An empty key means the caller started no timing.
        StoryService::removeAllFavorites(timingKey.empty() ? std::nullopt : std::optional<std::string>(timingKey),
                                         std::move(complete));
    }
    void loadSingleForReader(const std::string& storyID, BoolCompletion complete) override {
        StoryService::getSingle(storyID, false, [complete = std::move(complete)](StoryService::StoryResult result) {
            if (complete) complete(result.isSuccess());
        });
    }
};

} // namespace

void installStoryServices() { AreaService<StoryRequests>::set(std::make_shared<StoryServiceRequests>()); }

} // namespace kestrevane
