// Fetching a story's content (layout, slides, script, tags) into the story object itself.
#include <utility>

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"

namespace kestrevane {

namespace {

using Reports = StoryServiceReports;

constexpr const char* kGetCurrentFunction = "getCurrent(story:complete:)";
constexpr const char* kFailure = "Failed to get the content of the story";

// Content a story can be played from: a layout (an empty one counts), at least one slide and
// a script.
bool isUsable(const Story& content) { return content.layout() && !content.slides().empty() && !content.script.empty(); }

// The report of an answer that cannot be used: no log record.
void reportUnusable(const StoryService::StoryCompletion& complete) {
    Reports::reportStoryFailure(kFailure, NotificationNames::CurrentStoryFailure);
    if (complete) complete(StoryService::StoryResult::failure(NetworkError::task()));
}

} // namespace

void StoryService::getCurrent(std::shared_ptr<Story> story, StoryCompletion complete) {
    if (!Reports::isConnected()) {
        // The caller hears of it first, in this turn.
        if (complete) complete(StoryResult::failure(NetworkError::task()));
        Reports::reportOffline(kGetCurrentFunction, __LINE__);
        return;
    }
    // Messages and banners are no stories: their ids do not address story content.
    if (!story || (story->type() != StoryType::story && story->type() != StoryType::storyUGC)) {
        reportUnusable(complete);
        return;
    }
    const std::string id = story->serverID();
    const StoryType type = story->type();
    NetworkService::shared().getStoryContent(
        id, type, [story = std::move(story), complete = std::move(complete)](NetworkResult result) {
            handleCurrentStoryResponse(result, story, complete);
        });
}

void StoryService::handleCurrentStoryResponse(const NetworkResult& result, const std::shared_ptr<Story>& story,
                                              const StoryCompletion& complete) {
    if (result.isFailure()) {
        Reports::reportStoryFailure(kFailure, NotificationNames::CurrentStoryFailure,
                                    kGetCurrentFunction, __LINE__);
        if (complete) complete(StoryResult::failure(result.error()));
        return;
    }
    auto content = Reports::decode(result.value(), [](const JSON& json) { return Story::decode(json); });
    // The caller's story changes only when the answer can be played.
    if (!content || !*content || !isUsable(**content) || !story) {
        reportUnusable(complete);
        return;
    }
    Story& fetched = **content;
    story->setLayout(fetched.layout());
    story->setSlides(std::move(fetched.slides()));
    story->script = std::move(fetched.script);
    story->tags = std::move(fetched.tags);
    if (complete) complete(StoryResult::success(story));
}

} // namespace kestrevane
