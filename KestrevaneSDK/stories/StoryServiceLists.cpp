// The list operations of the story service: feeds, favorites, favorite covers, user stories
// and onboarding.
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"
#include "KestrevaneSDK/util/AreaService.h"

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

// The failure report of the list operations: event queued, "StoryFailure" and the log record
// now, the completion queued behind the event.
template <class Completion, class ResultType>
void reportListFailure(const std::string& text, const char* function, int line, const Completion& complete,
                       ResultType failure) {
    Reports::reportStoryFailure(text, NotificationNames::StoryFailure, function, line);
    Reports::completeOnMain(complete, std::move(failure));
}

Stories storiesWithSlides(const Stories& stories) {
    Stories kept;
    for (const auto& story : stories) {
        if (story && story->cardsCount() >= 1) kept.push_back(story);
    }
    return kept;
}

void replaceFavoritePreviews(std::vector<SimpleStory> previews) {
    AreaService<FavoritePreviews>::get()->change([&previews](std::vector<SimpleStory>& kept) { kept = std::move(previews); });
}

using Reading = StoryService::FeedReading;

// The main-queue turns of the answers read beside one another. Answers decoded at once would
// reach the main queue at once, and their completions (each builds a list of thousands of
// cells) would run one after another while nothing else does. Here they are handed over one at
// a time, each queued once the one before it ran, so that what the host queued meanwhile runs
// between them; they keep the order their decoding ended in. A turn the main queue drops unrun
// drops those still waiting behind it too, as dropping their own turns would have.
class ParallelAnswerTurns {
public:
    static ParallelAnswerTurns& shared() {
        static auto* turns = new ParallelAnswerTurns; // never destroyed: answers may end while the process exits
        return *turns;
    }

    void queue(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(work));
            if (queued_) return;
            queued_ = true;
        }
        queueTurn();
    }

private:
    // Ends the lane's turn when the main queue drops it unrun.
    class Turn {
    public:
        explicit Turn(ParallelAnswerTurns& turns) : turns_(&turns) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() {
            if (turns_) turns_->dropped();
        }
        void ran() { turns_ = nullptr; }

    private:
        ParallelAnswerTurns* turns_;
    };

    void queueTurn() {
        auto turn = std::make_shared<Turn>(*this);
        platform::MainQueue::shared().async([this, turn] {
            turn->ran();
            runNext();
        });
    }

    void runNext() {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                queued_ = false;
                return;
            }
            work = std::move(waiting_.front());
            waiting_.pop_front();
        }
        work();
        work = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                queued_ = false;
                return;
            }
        }
        queueTurn();
    }

    void dropped() {
        std::deque<std::function<void()>> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(waiting_);
            queued_ = false;
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
    bool queued_ = false; // a turn is on the main queue
};

// Queues `work` on the main queue, in a turn of its own among the answers read beside one
// another when this one was.
void toMain(const Reading& reading, std::function<void()> work) {
    if (reading.inParallel) {
        ParallelAnswerTurns::shared().queue(std::move(work));
    } else {
        Reports::onMain(std::move(work));
    }
}

template <class Value>
void completeOnMain(const Reading& reading, const StoryService::FeedCompletion& complete, Value value) {
    toMain(reading, [complete, value = std::move(value)] {
        if (complete) complete(value);
    });
}

// Runs a failure's report on the main queue: at once when already there, else in its next
// turn. The list answers are decoded where they arrive (off the main queue, so that a large
// feed never holds it); their failures are told as every other story failure is, on the main
// queue, in the order of the report.
void reportOnMain(const Reading& reading, std::function<void()> report) {
    if (platform::MainQueue::isMainThread()) {
        report();
    } else {
        toMain(reading, std::move(report));
    }
}

// An answer nobody waits for any more is not decoded: under load its decoding would hold up
// the answers of the lists still waiting.
bool unwanted(const NetworkResult& result, const Reading& reading) {
    return result.isSuccess() && reading.wanted && !reading.wanted();
}

// Runs `read` where the answer arrived, or beside other answers when the caller asked for it.
void readAnswer(const Reading& reading, std::function<void()> read) {
    if (!reading.inParallel) return read();
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::userInitiated).async(std::move(read));
}

// Where the answer arrives (or beside other answers): decoded there; only the result (or the
// failure's report) goes to the main queue.
void handleFeed(const NetworkResult& result, const std::string& feed, const StoryService::FeedCompletion& complete,
                const Reading& reading) {
    using R = StoryService::FeedResult;
    if (result.isFailure()) {
        reportOnMain(reading, [complete, error = result.error()] {
            reportListFailure(kFeedLoading, kFeedFunction, __LINE__, complete, R::failure(error));
        });
        return;
    }
    if (unwanted(result, reading)) {
        completeOnMain(reading, complete, R::failure(NetworkError::cancelled()));
        return;
    }
    auto decoded = Reports::decode(result.value(), [](const JSON& json) { return FeedStories::decode(json); });
    if (!decoded) {
        reportOnMain(reading, [complete] {
            reportListFailure(kFeedDecoding, kFeedFunction, __LINE__, complete, R::failure(NetworkError::task()));
        });
        return;
    }
    auto value = std::move(*decoded);
    value->feed = feed;
    value->stories = storiesWithSlides(value->stories);
    completeOnMain(reading, complete, R::success(std::move(value)));
}

void handleFavorites(const NetworkResult& result, const StoryService::FeedCompletion& complete,
                     const Reading& reading) {
    using R = StoryService::FeedResult;
    if (result.isFailure()) {
        reportOnMain(reading, [complete, error = result.error()] {
            reportListFailure(kFavoritesLoading, kFeedFunction, __LINE__, complete, R::failure(error));
        });
        return;
    }
    if (unwanted(result, reading)) {
        completeOnMain(reading, complete, R::failure(NetworkError::cancelled()));
        return;
    }
    // One answer, read twice: as the previews of the favorites cell and as the stories.
    const auto json = Reports::parse(result.value());
    std::optional<Stories> stories;
    if (json) {
        auto previews =
            Reports::decodeJSON(*json, [](const JSON& value) { return decodeValue<std::vector<SimpleStory>>(value); });
        if (previews) replaceFavoritePreviews(std::move(*previews));
        stories = Reports::decodeJSON(*json, [](const JSON& value) { return decodeValue<Stories>(value); });
    }
    if (!stories) {
        reportOnMain(reading, [complete] {
            // This answer's report tells the host first and posts afterwards.
            Reports::sendEvent(kFavoritesDecoding, FailureKind::storyFailure);
            Reports::onMain([] { Reports::post(NotificationNames::StoryFailure, kFavoritesDecoding); });
            Reports::log(kFavoritesDecoding, kFeedFunction, __LINE__);
            Reports::completeOnMain(complete, R::failure(NetworkError::task()));
        });
        return;
    }
    auto value = std::make_shared<FeedStories>();
    value->stories = storiesWithSlides(*stories);
    completeOnMain(reading, complete, R::success(std::move(value)));
}

} // namespace

void StoryService::getStoriesWith(const std::string& feed, const std::vector<std::string>& tags, bool favorite,
                                  FeedCompletion complete) {
    getStoriesWith(feed, tags, favorite, std::move(complete), FeedReading{});
}

void StoryService::getStoriesWith(const std::string& feed, const std::vector<std::string>& tags, bool favorite,
                                  FeedCompletion complete, FeedReading reading) {
    if (!Reports::isConnected()) {
        Reports::reportOffline(kFeedFunction, __LINE__);
        Reports::completeOnMain(complete, FeedResult::failure(NetworkError::task()));
        return;
    }
    constexpr auto whereAnswered = NetworkService::CompletionQueue::answer;
    if (favorite) {
        NetworkService::shared().getFeed(
            feed, tags, true,
            [complete = std::move(complete), reading = std::move(reading)](const NetworkResult& result) {
                readAnswer(reading, [result, complete, reading] { handleFavorites(result, complete, reading); });
            },
            whereAnswered);
        return;
    }
    NetworkService::shared().getFeed(
        feed, tags, false,
        [feed, complete = std::move(complete), reading = std::move(reading)](const NetworkResult& result) {
            readAnswer(reading, [result, feed, complete, reading] { handleFeed(result, feed, complete, reading); });
        },
        whereAnswered);
}

void StoryService::getFavoriteItems(PreviewsCompletion complete) {
    using R = Result<std::vector<SimpleStory>, NetworkError>;
    if (!Reports::isConnected()) {
        Reports::reportOffline();
        Reports::completeOnMain(complete, R::failure(NetworkError::task()));
        return;
    }
    NetworkService::shared().getFavoriteCovers([complete = std::move(complete)](const NetworkResult& result) {
        if (result.isFailure()) {
            Reports::completeOnMain(complete, R::failure(result.error()));
            return;
        }
        auto decoded = Reports::decode(result.value(), [](const JSON& json) {
            return decodeValue<std::vector<SimpleStory>>(json);
        });
        // A failure stays a failure: an empty list would read as "no favorites" and make the
        // lists drop the previews they keep.
        if (!decoded) {
            Reports::completeOnMain(complete, R::failure(NetworkError::task()));
            return;
        }
        Reports::completeOnMain(complete, R::success(std::move(*decoded)));
    });
}

void StoryService::getUGCStoriesWith(const std::optional<nlohmann::ordered_json>& payload,
                                     StoriesCompletion complete) {
    using R = Result<Stories, NetworkError>;
    if (!Reports::isConnected()) {
        Reports::reportOffline(kUGCFunction, __LINE__);
        Reports::completeOnMain(complete, R::failure(NetworkError::task()));
        return;
    }
    NetworkService::shared().getUGCFeed(payload, [complete = std::move(complete)](const NetworkResult& result) {
        if (result.isFailure()) {
            reportListFailure(kUGCLoading, kUGCFunction, __LINE__, complete,
                              R::failure(result.error()));
            return;
        }
        auto stories = Reports::decode(result.value(), [](const JSON& json) { return decodeValue<Stories>(json); });
        if (!stories) {
            reportListFailure(kUGCDecoding, kUGCFunction, __LINE__, complete, R::failure(NetworkError::task()));
            return;
        }
        for (const auto& story : *stories) story->setType(StoryType::storyUGC);
        Reports::completeOnMain(complete, R::success(storiesWithSlides(*stories)));
    });
}

void StoryService::getOnboardings(const std::string& feed, std::int64_t limit, const std::vector<std::string>& tags,
                                  FeedCompletion complete) {
    if (!Reports::isConnected()) {
        Reports::reportOffline(kOnboardingFunction, __LINE__);
        Reports::completeOnMain(complete, FeedResult::failure(NetworkError::task()));
        return;
    }
    NetworkService::shared().getOnboardingFeed(feed, limit, tags, [complete = std::move(complete)](const NetworkResult& result) {
        if (result.isFailure()) {
            // The caller hears of it in this turn, before the host's event.
            Reports::reportStoryFailure(kOnboardingLoading, NotificationNames::StoryFailure,
                                        kOnboardingFunction, __LINE__);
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
