// Stack feeds through the entry object against the local backend: loading and remembering
// feeds, and moving the host's stacks on when a story is opened.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "tests/lists/ListsTestSupport.h"

namespace kestrevane::testing {
namespace {

using StackResult = Result<std::optional<StackFeedObject>, KSVError>;

// Wraps the asynchronous parts of a stack feed: load waits for the answer, loaded unwraps it,
// storyOpened posts the notification that moves stacks on, and collectUpdates gathers what the
// host is told.
class StackFeedLoading : public ListsBackendTest {
protected:
    std::optional<StackResult> load(std::optional<std::string> feed) {
        // There are two levels of "nothing": this outer optional is empty until the callback runs,
        // while a success may itself hold no stack when the feed has no stories.
        std::optional<StackResult> result;
        int calls = 0;
        entry().getStackFeed(std::move(feed), [&](StackResult r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        // Runs remaining work before counting, so a second callback would be caught here, while
        // the locals it refers to still exist.
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(calls, 1);
        return result;
    }
    StackFeedObject loaded(std::optional<std::string> feed) {
        auto result = load(std::move(feed));
        EXPECT_TRUE(result && result->isSuccess() && result->value());
        // A function that returns a value cannot use the ASSERT macros, so a failed load is
        // reported above and an empty object returned; the test goes on without dereferencing a
        // missing value.
        return result && result->isSuccess() && result->value() ? *result->value() : StackFeedObject{};
    }
    void storyOpened(platform::UserInfo userInfo) {
        platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, std::move(userInfo));
    }
    std::vector<StackFeedObject> updates;
    void collectUpdates() {
        entry().stackFeedUpdate = [this](std::optional<StackFeedObject> value) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            // Calls without a value are left out, so updates holds real stack changes only and
            // tests can count them directly.
            if (value) updates.push_back(*value);
        };
    }
};

TEST_F(StackFeedLoading, LoadsAndRemembersUnderTheRequestedName) {
    const struct {
        const char* label;
        std::optional<std::string> feed;
        const char* path;
        const char* key;
    } cases[] = {
        {"no name", std::nullopt, "/v2/feed/default", "default"},
        {"named feed", std::string("promo"), "/v2/feed/promo", "promo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The answer calls its feed "other", yet the value, its stories and the remembered entry
        // must all carry the requested name. A request without a name goes to "default", both in
        // the path and as the key.
        backend().route("GET", c.path,
                        BackendAnswer::jsonText(feedJSON({"1", "2", "3"}, "", R"("id": 42, "feed": "other")")));
        auto value = loaded(c.feed);
        EXPECT_EQ(value.feed, c.key);
        EXPECT_EQ(value.feedID, 42);
        EXPECT_EQ(value.currentIndex, 0);
        EXPECT_EQ(value.topStory.id, "1");
        EXPECT_EQ(value.opened, (std::vector<bool>{false, false, false}));
        ASSERT_EQ(value.storyData.size(), 3u);
        EXPECT_EQ(value.storyData[1].feed, c.key);
        // The value names the feed it was remembered under.
        ASSERT_TRUE(entry().stackFeeds.count(value.feed));
        EXPECT_EQ(entry().stackFeeds.at(value.feed)->stories.size(), 3u);
    }
}

TEST_F(StackFeedLoading, LaterAnswersReplaceOrKeepTheRememberedFeed) {
    // The answers are served in turn, one for each load below: two stories, three other stories,
    // an empty feed, then a server error.
    backend().route("GET", "/v2/feed/main",
                    std::vector<BackendAnswer>{BackendAnswer::jsonText(feedJSON({"1", "2"})),
                                               BackendAnswer::jsonText(feedJSON({"7", "8", "9"})),
                                               BackendAnswer::jsonText(feedJSON({})),
                                               BackendAnswer::empty(500)});
    loaded("main");
    auto again = loaded("main");
    EXPECT_EQ(again.topStory.id, "7");
    EXPECT_EQ(again.currentIndex, 0);

    // An empty feed is a success without a value, whereas the server error is a failure with a
    // message. Neither may disturb what is remembered.
    auto empty = load("main");
    ASSERT_TRUE(empty && empty->isSuccess());
    EXPECT_FALSE(empty->value());
    auto failed = load("main");
    ASSERT_TRUE(failed && failed->isFailure());
    EXPECT_EQ(failed->error().localizedDescription, "Failed to load the stack feed");

    // After the empty and the failed load, the feed from the second answer is still there, with
    // story 7 in front.
    ASSERT_TRUE(entry().stackFeeds.count("main"));
    EXPECT_EQ(entry().stackFeeds.at("main")->stories.front()->serverID(), "7");
}

TEST_F(StackFeedLoading, FeedWithoutStoriesRemembersNothingAndObservesNothing) {
    // The feed does list a story, but one given slides_count 0 through the story extra. Such a
    // story does not count, so the result is the same as for an empty feed.
    backend().route("GET", "/v2/feed/empty", BackendAnswer::jsonText(feedJSON({"1"}, R"("slides_count": 0)")));
    auto result = load("empty");
    ASSERT_TRUE(result && result->isSuccess());
    EXPECT_FALSE(result->value());
    EXPECT_TRUE(entry().stackFeeds.empty());
    // No observer is installed as long as there is no remembered feed for it to move.
    EXPECT_FALSE(entry().stackUpdateObserver);
}

// With stories 1, 2, 3: opening 2 puts 3 on top, opening 3 wraps to 1; a story in two
// remembered feeds moves both stacks.
TEST_F(StackFeedLoading, OpeningAStoryMovesEveryStackHoldingItToTheNextStory) {
    backend().route("GET", "/v2/feed/a", BackendAnswer::jsonText(feedJSON({"1", "2", "3"})));
    backend().route("GET", "/v2/feed/b", BackendAnswer::jsonText(feedJSON({"3", "4"})));
    loaded("a");
    loaded("b");
    // Set after both loads, so the counts below cover openings alone.
    collectUpdates();

    storyOpened({{"id", std::string("2")}});
    // Read straight after the post without pumping the queue: an opening posted on the main thread
    // is handled before the post returns. Feed b does not hold story 2, so there is one update.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].feed, "a");
    EXPECT_EQ(updates[0].currentIndex, 2);
    EXPECT_EQ(updates[0].topStory.id, "3");
    EXPECT_EQ(updates[0].cover->title, "Story 3");
    EXPECT_EQ(updates[0].opened, (std::vector<bool>{false, true, false}));

    updates.clear();
    // In feed a, story 3 sits at index 2, the last, so the index goes back to 0. In feed b it sits
    // at index 0 and the stack moves to 1. The opened flags add up: story 2 stays marked from the
    // step before.
    storyOpened({{"id", std::string("3")}});
    ASSERT_EQ(updates.size(), 2u);
    // The order of the two updates is not fixed, so each is checked by its feed name.
    for (const auto& update : updates) {
        SCOPED_TRACE(update.feed);
        if (update.feed == "a") {
            EXPECT_EQ(update.currentIndex, 0);
            EXPECT_EQ(update.topStory.id, "1");
            EXPECT_EQ(update.opened, (std::vector<bool>{false, true, true}));
        } else {
            EXPECT_EQ(update.feed, "b");
            EXPECT_EQ(update.currentIndex, 1);
            EXPECT_EQ(update.topStory.id, "4");
        }
    }

    updates.clear();
    // Neither post may move a stack: the first has no "id" key although it names a story of feed
    // a, and the second gives an id that no remembered feed holds.
    storyOpened({{"unfavoriteID", std::string("1")}});
    storyOpened({{"id", std::string("99")}});
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(entry().stackFeeds.at("a")->stories[0]->opened);
}

TEST_F(StackFeedLoading, OpeningWithoutAHostCallbackStillMarksTheStory) {
    backend().route("GET", "/v2/feed/a", BackendAnswer::jsonText(feedJSON({"1", "2"})));
    loaded("a");
    // No host callback is set yet, so the marking has to happen independently of reporting an
    // update.
    storyOpened({{"id", std::string("2")}});
    EXPECT_TRUE(entry().stackFeeds.at("a")->stories[1]->opened);
    EXPECT_TRUE(LocalDataManager::shared().isOpened("2"));
    collectUpdates();
    // The backend's answer says nothing about opened stories, so the true flag after reloading has
    // to come from the local record checked above.
    EXPECT_EQ(loaded("a").opened, (std::vector<bool>{false, true}));
}

// An opening posted on another thread reaches the remembered feeds and the host on the main
// queue.
TEST_F(StackFeedLoading, OpeningsPostedElsewhereAreHandledOnTheMainQueue) {
    backend().route("GET", "/v2/feed/a", BackendAnswer::jsonText(feedJSON({"1", "2"})));
    loaded("a");
    collectUpdates();
    std::thread poster([&] {
        storyOpened({{"id", std::string("1")}});
        platform::MainQueue::shared().wakeWaiters();
    });
    // Joining first means that the post has completely finished. The checks that follow then show
    // that the change is merely queued, since this thread has not pumped the main queue yet.
    poster.join();
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(entry().stackFeeds.at("a")->stories[0]->opened);
    // Pumping the queue lets the opening through; the collector itself checks that it is called on
    // the main thread.
    ASSERT_TRUE(waitFor([&] { return !updates.empty(); }));
    EXPECT_EQ(updates[0].topStory.id, "2");
    EXPECT_TRUE(entry().stackFeeds.at("a")->stories[0]->opened);
}

} // namespace
} // namespace kestrevane::testing
