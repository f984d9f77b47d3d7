// Likes, favorites, removals of favorites and share content, and how the local picture (the
// story object, the favorite previews, the opened-stories record) follows a confirmed change.
#include <algorithm>
#include <utility>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestTiming.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

using Reports = StoryServiceReports;
using Previews = std::vector<SimpleStory>;

constexpr const char* kLikeFailure = "Failed to set like value";
constexpr const char* kFavoriteFailure = "Failed to set favorite value";
constexpr const char* kRemoveFailure = "Failed to remove from favorites";
constexpr const char* kRemoveAllFailure = "Failed to remove all favorites";
constexpr const char* kShareFailure = "Failed to get the content for sharing";

// A failed change (its text followed by the request's cause): event queued,
// "CurrentStoryFailure" now, no log record; the caller is answered by the handler right after.
void reportFailure(const std::string& text) {
    Reports::reportStoryFailure(text, NotificationNames::CurrentStoryFailure);
}

// Changes the favorite previews as one locked step (nothing without a content cache).
void changePreviews(const std::function<void(Previews&)>& change) {
    // The change has to be finished when this returns: callers pass lambdas that capture their
    // locals by reference, and the removal of all favorites reads its local list right afterwards.
    AreaService<FavoritePreviews>::get()->change(change);
}

// Erases the first entry with this id and leaves the list alone when there is none. It takes no
// lock itself, so call it from inside changePreviews.
void removePreview(Previews& previews, const std::string& storyID) {
    auto found = std::find_if(previews.begin(), previews.end(),
                              [&](const SimpleStory& preview) { return preview.serverID == storyID; });
    if (found != previews.end()) previews.erase(found);
}

// A change without a story, or offline, is answered with `failure` (after the offline report)
// and sends nothing; true when it was refused.
template <class Completion, class Value>
bool refusedBeforeSending(const std::shared_ptr<Story>& story, const Completion& complete, Value failure) {
    // Tested before the connection, so a missing story is answered without any report to the host,
    // even when offline.
    if (!story) {
        Reports::completeOnMain(complete, std::move(failure));
        return true;
    }
    if (!Reports::isConnected()) {
        // Offline: no log record for these operations.
        Reports::reportOffline();
        // Queued behind the failure event, so the host hears of the lost connection before the
        // caller does.
        Reports::completeOnMain(complete, std::move(failure));
        return true;
    }
    return false;
}

// Posted without an object: observers can tell the story only by the "id" entry.
void postStoryUpdate(platform::UserInfo info) {
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, std::move(info));
}

} // namespace

// ---- requests ---------------------------------------------------------------------------------

void StoryService::like(std::int64_t value, std::shared_ptr<Story> story, StoryCompletion complete) {
    if (refusedBeforeSending(story, complete, StoryResult::failure(NetworkError::task()))) return;
    // Copied out first because the lambda below takes over `story`. Arguments are evaluated in no
    // fixed order, so reading the id inside the call could meet a pointer already emptied by the
    // move.
    const std::string id = story->serverID();
    NetworkService::shared().setLike(
        id, value, [story = std::move(story), value, complete = std::move(complete)](NetworkResult result) {
            handleLikeResponse(result, story, value, complete);
        });
}

void StoryService::favorite(bool value, std::shared_ptr<Story> story, StoryCompletion complete) {
    if (refusedBeforeSending(story, complete, StoryResult::failure(NetworkError::task()))) return;
    // As in `like`, the id must be read before `story` is moved into the lambda.
    const std::string id = story->serverID();
    NetworkService::shared().setFavorite(
        id, value, [story = std::move(story), value, complete = std::move(complete)](NetworkResult result) {
            handleFavoriteResponse(result, story, value, complete);
        });
}

// Works from an id alone, so there is no story object whose `favorite` flag could follow; a caller
// holding one keeps its old value.
void StoryService::removeFromFavorite(const std::string& storyID, RemovalCompletion complete) {
    if (!Reports::isConnected()) {
        Reports::reportOffline();
        Reports::completeOnMain(complete, false);
        return;
    }
    // The id is captured by copy, since the caller's string may be gone when the answer arrives.
    NetworkService::shared().removeFavorite(storyID, [storyID, complete = std::move(complete)](NetworkResult result) {
        handleUnfavoriteResponse(result, storyID, complete);
    });
}

void StoryService::removeAllFavorites(const std::optional<std::string>& timingKey, RemovalCompletion complete) {
    // Shared by both ways of sending below; just one of them runs, so each may move it.
    auto handler = [complete = std::move(complete)](NetworkResult result) {
        handleRemoveAllFavoritesResponse(result, complete);
    };
    auto& network = NetworkService::shared();
    // An empty key counts as no key and takes the ordinary path below.
    if (timingKey && !timingKey->empty()) {
        // The caller's timing stands for this request: it is the one ended.
        network.request(NetworkServiceMethod::delete_, NetworkServiceAPI::storyAllUnfavorite, std::nullopt,
                        std::nullopt, timedCompletion(TimingKind::apiFavoriteRemoveAll, timingKey, std::move(handler)));
        return;
    }
    network.removeAllFavorites(std::move(handler));
}

void StoryService::share(const std::shared_ptr<Story>& story, ShareCompletion complete) {
    if (refusedBeforeSending(story, complete, ShareResult::failure(NetworkError::task()))) return;
    // Only the id is needed: the story is not captured, because the answer changes nothing in it.
    NetworkService::shared().getShareContent(story->serverID(), [complete = std::move(complete)](NetworkResult result) {
        handleShareResponse(result, complete);
    });
}

// ---- answers ----------------------------------------------------------------------------------

void StoryService::handleLikeResponse(const NetworkResult& result, const std::shared_ptr<Story>& story,
                                      std::int64_t value, const StoryCompletion& complete) {
    if (result.isFailure()) {
        reportFailure(kLikeFailure);
        if (complete) complete(StoryResult::failure(result.error()));
        return;
    }
    // Set before the notification, so an observer that looks at the story sees the same value as
    // the one sent.
    story->likes = value;
    postStoryUpdate({{"id", story->serverID()}, {"like", story->likes}});
    LocalDataManager::shared().markOpened(story->serverID());
    if (complete) complete(StoryResult::success(story));
}

void StoryService::handleFavoriteResponse(const NetworkResult& result, const std::shared_ptr<Story>& story,
                                          bool value, const StoryCompletion& complete) {
    if (result.isFailure()) {
        reportFailure(kFavoriteFailure);
        if (complete) complete(StoryResult::failure(result.error()));
        return;
    }
    // Built before the locked step from the three story fields a preview gets here, which keeps
    // the work under the lock short.
    SimpleStory preview;
    preview.serverID = story->serverID();
    preview.image = story->image;
    preview.backgroundColor = story->backgroundColor;
    // Lookup and insertion share one locked step, so two confirmations for the same story cannot
    // both insert it. With previews [B, C], adding A gives [A, B, C], adding B again leaves [B, C]
    // in its order, and removing B gives [C].
    changePreviews([&](Previews& previews) {
        if (!value) {
            removePreview(previews, preview.serverID);
            return;
        }
        const bool kept = std::any_of(previews.begin(), previews.end(),
                                      [&](const SimpleStory& item) { return item.serverID == preview.serverID; });
        if (!kept) previews.insert(previews.begin(), preview);
    });
    // The previews and this flag are both up to date before the first notification goes out, so
    // observers of either one find the finished state.
    story->favorite = value;
    postStoryUpdate({{"id", story->serverID()}});
    LocalDataManager::shared().markOpened(story->serverID());
    // The added story also travels by value, so an observer can use it without trusting the
    // opaque object.
    platform::UserInfo added;
    // On removal the dictionary stays empty and the object below is null, so observers learn only
    // that the favorites changed; the id went out in the story update before.
    if (value) added["story"] = story;
    platform::NotificationCenter::defaultCenter().post(NotificationNames::favoritesUpdate, std::move(added),
                                                       value ? story.get() : nullptr);
    if (complete) complete(StoryResult::success(story));
}

void StoryService::handleUnfavoriteResponse(const NetworkResult& result, const std::string& storyID,
                                            const RemovalCompletion& complete) {
    if (result.isFailure()) {
        reportFailure(kRemoveFailure);
        if (complete) complete(false);
        return;
    }
    // A story without a kept preview is no error: the list stays as it is, and the update and the
    // success still follow. Unlike `handleFavoriteResponse`, no favoritesUpdate is posted here.
    changePreviews([&](Previews& previews) { removePreview(previews, storyID); });
    postStoryUpdate({{"id", storyID}, {"unfavoriteID", storyID}});
    LocalDataManager::shared().markOpened(storyID);
    if (complete) complete(true);
}

void StoryService::handleRemoveAllFavoritesResponse(const NetworkResult& result, const RemovalCompletion& complete) {
    if (result.isFailure()) {
        reportFailure(kRemoveAllFailure);
        if (complete) complete(false);
        return;
    }
    Previews removed;
    // Takes the whole list and leaves an empty one in a single step. The notifications then run
    // from the local copy, outside that step, so observers may work with the previews themselves.
    // Previews [A, B] give an update for A, then one for B; an empty list gives none, and the
    // caller still gets true. These stories are not recorded as opened, unlike after a single
    // removal.
    changePreviews([&](Previews& previews) { removed.swap(previews); });
    for (const auto& preview : removed) {
        postStoryUpdate({{"id", preview.serverID}, {"unfavoriteID", preview.serverID}});
    }
    if (complete) complete(true);
}

void StoryService::handleShareResponse(const NetworkResult& result, const ShareCompletion& complete) {
    if (result.isFailure()) {
        reportFailure(kShareFailure);
        if (complete) complete(ShareResult::failure(result.error()));
        return;
    }
    std::optional<nlohmann::json> dictionary;
    // Three outcomes share the success path: {"a": 1} is handed on as the dictionary, while [1,
    // 2], which parses but is no object, and a body that does not parse both leave it empty.
    // Callers must therefore check for content even on success.
    if (auto json = Reports::parse(result.value()); json && json->is_object()) dictionary = std::move(*json);
    if (complete) complete(ShareResult::success(std::move(dictionary)));
}

} // namespace kestrevane
