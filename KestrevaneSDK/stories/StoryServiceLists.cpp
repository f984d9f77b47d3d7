// The list operations of the story service: feeds, favorites, favorite covers, user stories
// and onboarding.
#include <utility>

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/stories/StoriesHooks.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"

namespace kestrevane {

namespace {

using Reports = StoryServiceReports;
using Stories = std::vector<std::shared_ptr<Story>>;

constexpr const char* kFeedFunction = "getStoriesWith(feed:tags:favorite:complete:)";
constexpr const char* kUGCFunction = "getUGCStoriesWith(payload:complete:)";
constexpr const char* kOnboardingFunction = "getOnboardings(feed:limit:tags:complete:)";

constexpr const char* kFeedLoading = "Stories list loading failure";
constexpr const char* kFeedDecoding = "Stories list decoding failure";
constexpr const char* kFavoritesLoading = "Favorite stories list loading failure";
constexpr const char* kFavoritesDecoding = "Favorite stories list decoding failure";
constexpr const char* kUGCLoading = "UGC Stories list loading failure";
constexpr const char* kUGCDecoding = "Stories UGC list decoding failure";
constexpr const char* kOnboardingLoading = "Onboarding stories list loading failure";
constexpr const char* kOnboardingDecoding = "Onboarding stories decoding failure";

// The offline report shared by the list operations: event queued, "NetworkFailure" posted
// and (when `function` is given) the log record written at once; then the completion is
// queued behind the event.
template <class Completion, class Value>
void reportOffline(const char* function, int line, const Completion& complete, Value failure) {
    Reports::queueEvent(StoryService::offlineMessage, FailureKind::networkFailure);
    Reports::post(NotificationNames::NetworkFailure, StoryService::offlineMessage);
    if (function) Reports::log(StoryService::offlineMessage, function, line);
    Reports::onMain([complete, failure = std::move(failure)] {
        if (complete) complete(failure);
    });
}

// The failure report of the list operations: event queued, "StoryFailure" and the log record
// now, the completion queued behind the event.
template <class Completion, class ResultType>
void reportListFailure(const std::string& text, const char* function, int line, const Completion& complete,
                       ResultType failure) {
    Reports::queueEvent(text, FailureKind::storyFailure);
    Reports::post(NotificationNames::StoryFailure, text);
    Reports::log(text, function, line);
    Reports::onMain([complete, failure = std::move(failure)] {
        if (complete) complete(failure);
    });
}

Stories storiesWithSlides(const Stories& stories) {
    Stories kept;
    for (const auto& story : stories) {
        if (story && story->cardsCount >= 1) kept.push_back(story);
    }
    return kept;
}

void replaceFavoritePreviews(std::vector<SimpleStory> previews) {
    const auto& change = StoriesHooks::shared().changeFavoritePreviews;
    if (!change) return;
    change([&previews](std::vector<SimpleStory>& kept) { kept = std::move(previews); });
}

void handleFeed(const NetworkResult& result, const std::string& feed, const StoryService::FeedCompletion& complete) {
    using R = StoryService::FeedResult;
    if (result.isFailure()) {
        reportListFailure(kFeedLoading, kFeedFunction, __LINE__, complete, R::failure(result.error()));
        return;
    }
    auto decoded = Reports::decode(result.value(), [](const JSON& json) { return FeedStories::decode(json); });
    if (!decoded) {
        reportListFailure(kFeedDecoding, kFeedFunction, __LINE__, complete, R::failure(NetworkError::task()));
        return;
    }
    auto value = std::move(*decoded);
    Reports::onMain([value, feed, complete] {
        value->feed = feed;
        value->stories = storiesWithSlides(value->stories);
        if (complete) complete(R::success(value));
    });
}

void handleFavorites(const NetworkResult& result, const StoryService::FeedCompletion& complete) {
    using R = StoryService::FeedResult;
    if (result.isFailure()) {
        reportListFailure(kFavoritesLoading, kFeedFunction, __LINE__, complete, R::failure(result.error()));
        return;
    }
    const Data& body = result.value();
    auto previews = Reports::decode(body, [](const JSON& json) { return decodeValue<std::vector<SimpleStory>>(json); });
    if (previews) replaceFavoritePreviews(std::move(*previews));
    auto stories = Reports::decode(body, [](const JSON& json) { return decodeValue<Stories>(json); });
    if (!stories) {
        // This answer's report tells the host first and posts afterwards.
        Reports::sendEvent(kFavoritesDecoding, FailureKind::storyFailure);
        Reports::onMain([] { Reports::post(NotificationNames::StoryFailure, kFavoritesDecoding); });
        Reports::log(kFavoritesDecoding, kFeedFunction, __LINE__);
        Reports::onMain([complete] {
            if (complete) complete(R::failure(NetworkError::task()));
        });
        return;
    }
    Reports::onMain([stories = std::move(*stories), complete] {
        auto value = std::make_shared<FeedStories>();
        value->stories = storiesWithSlides(stories);
        if (complete) complete(R::success(value));
    });
}

} // namespace

void StoryService::getStoriesWith(const std::string& feed, const std::vector<std::string>& tags, bool favorite,
                                  FeedCompletion complete) {
    if (!Reports::isConnected()) {
        reportOffline(kFeedFunction, __LINE__, complete, FeedResult::failure(NetworkError::task()));
        return;
    }
    if (favorite) {
        NetworkService::shared().getFeed(feed, tags, true, [complete = std::move(complete)](NetworkResult result) {
            handleFavorites(result, complete);
        });
        return;
    }
    NetworkService::shared().getFeed(feed, tags, false,
                                     [feed, complete = std::move(complete)](NetworkResult result) {
                                         handleFeed(result, feed, complete);
                                     });
}

void StoryService::getFavoriteItems(PreviewsCompletion complete) {
    using R = Result<std::vector<SimpleStory>, NetworkError>;
    if (!Reports::isConnected()) {
        reportOffline(nullptr, __LINE__, complete, R::success({}));
        return;
    }
    NetworkService::shared().getFavoriteCovers([complete = std::move(complete)](NetworkResult result) {
        std::vector<SimpleStory> previews;
        if (result.isSuccess()) {
            auto decoded = Reports::decode(result.value(), [](const JSON& json) {
                return decodeValue<std::vector<SimpleStory>>(json);
            });
            if (decoded) previews = std::move(*decoded);
        }
        Reports::onMain([previews = std::move(previews), complete] {
            if (complete) complete(R::success(previews));
        });
    });
}

void StoryService::getUGCStoriesWith(const std::optional<nlohmann::ordered_json>& payload,
                                     StoriesCompletion complete) {
    using R = Result<Stories, NetworkError>;
    if (!Reports::isConnected()) {
        reportOffline(kUGCFunction, __LINE__, complete, R::failure(NetworkError::task()));
        return;
    }
    NetworkService::shared().getUGCFeed(payload, [complete = std::move(complete)](NetworkResult result) {
        if (result.isFailure()) {
            reportListFailure(kUGCLoading, kUGCFunction, __LINE__, complete, R::failure(result.error()));
            return;
        }
        auto stories = Reports::decode(result.value(), [](const JSON& json) { return decodeValue<Stories>(json); });
        if (!stories) {
            reportListFailure(kUGCDecoding, kUGCFunction, __LINE__, complete, R::failure(NetworkError::task()));
            return;
        }
        for (const auto& story : *stories) story->type = StoryType::storyUGC;
        Reports::onMain([kept = storiesWithSlides(*stories), complete] {
            if (complete) complete(R::success(kept));
        });
    });
}

void StoryService::getOnboardings(const std::string& feed, std::int64_t limit, const std::vector<std::string>& tags,
                                  FeedCompletion complete) {
    if (!Reports::isConnected()) {
        reportOffline(kOnboardingFunction, __LINE__, complete, FeedResult::failure(NetworkError::task()));
        return;
    }
    NetworkService::shared().getOnboardingFeed(feed, limit, tags, [complete = std::move(complete)](NetworkResult result) {
        if (result.isFailure()) {
            // The caller hears of it in this turn, before the host's event.
            Reports::queueEvent(kOnboardingLoading, FailureKind::storyFailure);
            Reports::post(NotificationNames::StoryFailure, kOnboardingLoading);
            Reports::log(kOnboardingLoading, kOnboardingFunction, __LINE__);
            if (complete) complete(FeedResult::failure(result.error()));
            return;
        }
        auto decoded = Reports::decode(result.value(), [](const JSON& json) { return FeedStories::decode(json); });
        if (!decoded) {
            reportListFailure(kOnboardingDecoding, kOnboardingFunction, __LINE__, complete,
                              FeedResult::failure(NetworkError::task()));
            return;
        }
        if (complete) complete(FeedResult::success(std::move(*decoded)));
    });
}

} // namespace kestrevane
