// Likes, favorites and removals as story lists and readers follow them: the story object, the
// favorite previews, the opened-stories record and the notification sequences, including the
// entry object's removals; the entry object's other story slots; the favorite previews
// changed from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "tests/stories/StoryServiceTestSupport.h"

namespace kestrevane::testing {
namespace {

using Entries = std::vector<std::string>;

// Ids in list order, so a comparison checks the position of a preview as well as its presence.
std::vector<std::string> previewIDs() {
    std::vector<std::string> out;
    for (const auto& preview : StoryServiceTest::previews()) out.push_back(preview.serverID);
    return out;
}

// Runs each test with a started session and a backend that accepts likes and favorites. The base
// SetUp comes first, since the session and the routes build on it. A test that needs another
// answer adds its own route afterwards.
class Favorites : public StoryServiceTest {
protected:
    void SetUp() override {
        StoryServiceTest::SetUp();
        startWithSession();
        // Every removal reaches the entry object's follow-up through its completion.
        for (const char* route : {"/v2/story-like/", "/v2/story-favorite"}) {
            // The "*" stands for the method, so one route serves both adding and DELETE. The
            // favorite prefix has no trailing slash and thus also covers the bare path used for
            // removing all favorites.
            backend().route("*", RouteMatch::prefix(route), BackendAnswer::jsonText("{}"));
        }
    }
    std::shared_ptr<Story> fed(const std::string& id) {
        return story(R"({"id": )" + id + R"(, "background_color": "#c0ffee", "image": [{"url": "https://i/)" + id +
                     R"(.jpg"}]})");
    }
    // Writes the completion into the same journal as the notifications, so one comparison also
    // fixes their order.
    void recordDone(StoryService::StoryResult result) {
        journal.add(result.isSuccess() ? "done:ok" : "done:" + description(result.error()));
    }
};

TEST_F(Favorites, LikeDislikeAndWithdrawalUpdateTheStoryAndRecordItOpened) {
    // The values give the ids 701, 699 and 700, so each round checks an opened record of its own.
    for (std::int64_t value : {1, -1, 0}) {
        SCOPED_TRACE(value);
        const std::string id = std::to_string(700 + value);
        auto liked = fed(id);
        // Starts at a number none of the rounds sends, so that withdrawing with 0 shows as a
        // change too.
        liked->likes = 5;
        journal.clear();
        runScenario([&] { StoryService::like(value, liked, [&](auto r) { recordDone(r); }); }, true);

        EXPECT_EQ(liked->likes, value);
        // The update is posted before the completion runs, so a caller already finds the new value
        // in the story.
        EXPECT_EQ(journal.entries(),
                  (Entries{"1 post:storyUpdate id=" + id + " like=" + std::to_string(value), "1 done:ok"}));
        EXPECT_TRUE(LocalDataManager::shared().isOpened(id));
        auto request = backend().lastRequest();
        EXPECT_EQ(request->path, "/v2/story-like/" + id);
        EXPECT_EQ(kestrevane::platform::JSONReader::parse(request->body), (nlohmann::json{{"value", value}}));
    }
}

TEST_F(Favorites, AFailedLikeChangesNothingAndStillFreesTheButtons) {
    // Added on top of the accepting route from SetUp, and it has to win over that one for the like
    // to fail.
    backend().route("POST", RouteMatch::prefix("/v2/story-like/"), BackendAnswer::dropped());
    auto liked = fed("710");
    runScenario([&] { StoryService::like(1, liked, [&](auto r) { recordDone(r); }); }, true);
    EXPECT_EQ(liked->likes, 0);
    // The completion runs on failure as well, between the failure post and the storyFailure event.
    // No storyUpdate appears, which matches the untouched likes.
    EXPECT_EQ(withoutTransportWords(journal.entries()),
              (Entries{kDroppedAnswerLog, "1 post:CurrentStoryFailure:Failed to set like value", "1 done:task",
                       "2 event:storyFailure:Failed to set like value"}));
    EXPECT_FALSE(LocalDataManager::shared().isOpened("710"));
}

TEST_F(Favorites, AddingPutsThePreviewInFrontOnce) {
    setPreviews({preview("1")});
    auto story = fed("720");
    runScenario([&] { StoryService::favorite(true, story, [&](auto r) { recordDone(r); }); }, true);

    EXPECT_TRUE(story->favorite);
    EXPECT_EQ(previewIDs(), (Entries{"720", "1"}));
    // The preview is built from the story: its colour and image are those fed() wrote into the
    // JSON.
    EXPECT_EQ(previews().front().backgroundColor, "#c0ffee");
    ASSERT_EQ(previews().front().image.size(), 1u);
    EXPECT_EQ(previews().front().image.front().url, "https://i/720.jpg");
    EXPECT_EQ(journal.entries(), (Entries{"1 post:storyUpdate id=720", "1 post:favoritesUpdate +object", "1 done:ok"}));
    ASSERT_FALSE(posts.empty());
    // The last post is favoritesUpdate, and it carries the story object itself, not a copy; the
    // journal shows this as "+object".
    EXPECT_EQ(posts.back().object, story.get());
    EXPECT_EQ(kestrevane::platform::JSONReader::parse(backend().lastRequest()->body), (nlohmann::json{{"value", true}}));

    // Added again: the list keeps one preview for it, where it was.
    setPreviews({preview("1"), preview("720")});
    journal.clear();
    runScenario([&] { StoryService::favorite(true, story, [&](auto r) { recordDone(r); }); }, true);
    EXPECT_EQ(previewIDs(), (Entries{"1", "720"}));
    EXPECT_EQ(journal.entries(), (Entries{"1 post:storyUpdate id=720", "1 post:favoritesUpdate +object", "1 done:ok"}));
}

TEST_F(Favorites, RemovingDropsThePreviewAndSendsDelete) {
    // The preview to remove stands in the middle, so the result also shows that its neighbours
    // keep their order.
    setPreviews({preview("1"), preview("730"), preview("2")});
    auto story = fed("730");
    // The JSON from fed() has no favorite field, so the flag is set by hand to make its reset
    // visible.
    story->favorite = true;
    runScenario([&] { StoryService::favorite(false, story, [&](auto r) { recordDone(r); }); }, true);

    EXPECT_FALSE(story->favorite);
    EXPECT_EQ(previewIDs(), (Entries{"1", "2"}));
    // Unlike adding, a removal posts favoritesUpdate without an object.
    EXPECT_EQ(journal.entries(), (Entries{"1 post:storyUpdate id=730", "1 post:favoritesUpdate", "1 done:ok"}));
    EXPECT_EQ(backend().lastRequest()->method, "DELETE");
    EXPECT_EQ(kestrevane::platform::JSONReader::parse(backend().lastRequest()->body), (nlohmann::json{{"value", false}}));
}

TEST_F(Favorites, TheEntryObjectRemovesOneFavoriteOnlyWhenTheServerAgreed) {
    struct Case {
        const char* name;
        std::vector<std::string> previews;
        bool serverAgrees;
        Entries expected;
        std::vector<std::string> previewsAfter;
    };
    // The first two cases expect the same posts: the notifications depend on the server's answer,
    // not on whether a preview was there to drop. In the refused case the preview stays and just
    // the failure is reported.
    const std::vector<Case> cases{
        {"with a preview", {"1", "740"}, true,
         {"1 post:storyUpdate id=740 unfavoriteID=740", "1 post:remoteUnFavorites id=740", "1 post:favoritesUpdate"},
         {"1"}},
        {"without a preview", {"1"}, true,
         {"1 post:storyUpdate id=740 unfavoriteID=740", "1 post:remoteUnFavorites id=740", "1 post:favoritesUpdate"},
         {"1"}},
        {"refused", {"740"}, false,
         {kDroppedAnswerLog, "1 post:CurrentStoryFailure:Failed to remove from favorites",
          "2 event:storyFailure:Failed to remove from favorites"},
         {"740"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, because the case before may have removed a preview from the
        // shared list.
        std::vector<SimpleStory> kept;
        for (const auto& id : c.previews) kept.push_back(preview(id));
        setPreviews(kept);
        // Drops the accepting routes from SetUp and the route of the previous case, so the answer
        // for this case is the one added next.
        backend().clearRoutes();
        backend().route("DELETE", "/v2/story-favorite/740",
                        c.serverAgrees ? BackendAnswer::jsonText("{}") : BackendAnswer::dropped());
        journal.clear();
        runScenario([] { Kestrevane::shared().removeFromFavorite("740"); }, true);
        EXPECT_EQ(withoutTransportWords(journal.entries()), c.expected);
        EXPECT_EQ(previewIDs(), c.previewsAfter);
    }
}

TEST_F(Favorites, TheEntryObjectRemovesAllFavoritesInListOrder) {
    // Deliberately unsorted: updates arriving as 3, 1, 2 can come from the list order but not from
    // sorting by id.
    setPreviews({preview("3"), preview("1"), preview("2")});
    runScenario([] { Kestrevane::shared().removeAllFavorites(); }, true);
    EXPECT_TRUE(previews().empty());
    // One storyUpdate goes out per story first, then a single remoteUnFavorites without an id and
    // a single favoritesUpdate close the sequence.
    EXPECT_EQ(journal.entries(),
              (Entries{"1 post:storyUpdate id=3 unfavoriteID=3", "1 post:storyUpdate id=1 unfavoriteID=1",
                       "1 post:storyUpdate id=2 unfavoriteID=2", "1 post:remoteUnFavorites", "1 post:favoritesUpdate"}));

    // With the list already empty there is no story to update, but the two closing notifications
    // are still posted.
    journal.clear();
    runScenario([] { Kestrevane::shared().removeAllFavorites(); }, true);
    EXPECT_EQ(journal.entries(), (Entries{"1 post:remoteUnFavorites", "1 post:favoritesUpdate"}));
}

TEST_F(Favorites, AFailedRemovalOfAllKeepsThePreviewsAndPostsNoRemoval) {
    setPreviews({preview("3")});
    // The exact path without an id is the one for removing all; a dropped answer there must leave
    // the preview list as it was.
    backend().route("DELETE", "/v2/story-favorite", BackendAnswer::dropped());
    runScenario([] { Kestrevane::shared().removeAllFavorites(); }, true);
    EXPECT_EQ(previewIDs(), (Entries{"3"}));
    EXPECT_EQ(withoutTransportWords(journal.entries()),
              (Entries{kDroppedAnswerLog, "1 post:CurrentStoryFailure:Failed to remove all favorites",
                       "2 event:storyFailure:Failed to remove all favorites"}));
}

// Exactly one timing stands for the removal of all favorites: the caller's when it started
// one, the network client's otherwise.
TEST_F(Favorites, RemovalOfAllIsTimedOnce) {
    // The hooks below write to this vector by reference, so it is declared before the stub and its
    // registration and outlives both.
    std::vector<std::string> timings;
    auto profiling = std::make_shared<ProfilingStub>();
    // The key returned here is the one the client must hand back on completion, which ties an
    // "end" line to its "start".
    profiling->onStartTask = [&](int kind, std::optional<std::string>, double) {
        timings.push_back("start:" + std::to_string(kind));
        return std::optional<std::string>("client-key");
    };
    profiling->onCompleteTask = [&](const std::string& key, double, int kind, std::optional<std::string>) {
        timings.push_back("end:" + key + ":" + std::to_string(kind));
    };
    ScopedService<Profiling> registered{profiling};
    const std::string kind = std::to_string(TimingKind::apiFavoriteRemoveAll);

    // With a key passed in, the timing is already running: no start is expected, just the end
    // under the caller's key.
    runScenario([] { StoryService::removeAllFavorites(std::string("caller-key"), {}); }, true);
    EXPECT_EQ(timings, (Entries{"end:caller-key:" + kind}));

    timings.clear();
    // Without a key the network client opens a timing itself and closes it with the key the stub
    // returned.
    runScenario([] { StoryService::removeAllFavorites(std::nullopt, {}); }, true);
    EXPECT_EQ(timings, (Entries{"start:" + kind, "end:client-key:" + kind}));
}

TEST_F(Favorites, ShareHandsBackTheAnswersObject) {
    backend().route("GET", "/v2/story-share/750", BackendAnswer::jsonText(R"({"url": "https://s/750", "n": 2})"));
    std::optional<StoryService::ShareResult> result;
    runScenario([&] { StoryService::share(fed("750"), [&](auto r) { result = r; }); }, true);
    // Three separate conditions, checked in this order: the completion ran, the request succeeded,
    // and the answer held an object. Each one guards the access after it.
    ASSERT_TRUE(result && result->isSuccess() && result->value());
    EXPECT_EQ(*result->value(), (nlohmann::json{{"url", "https://s/750"}, {"n", 2}}));
}

// ---- the entry object's story slots -----------------------------------------------------------

TEST_F(Favorites, WidgetStoriesComeFromTheDefaultFeedAndNilWhenOffline) {
    backend().route("GET", "/v2/feed/default", BackendAnswer::jsonText(R"({"stories": [
        {"id": 1, "title": "One", "slides_count": 1, "background_color": "#111", "image": [{"url": "https://i/1"}]},
        {"id": 2, "title": "Two", "slides_count": 2}]})"));
    // The outer optional tells whether the callback ran at all, the inner one whether it brought
    // stories. A single optional could not tell a nil answer from no answer.
    std::optional<std::optional<std::vector<WidgetStory>>> answer;
    auto load = [&] {
        Kestrevane::shared().getWidgetStories([&](auto stories) { answer = stories; });
    };
    runScenario(load, true);
    ASSERT_TRUE(answer && *answer);
    ASSERT_EQ((*answer)->size(), 2u);
    EXPECT_EQ((**answer)[0].id(), "1");
    EXPECT_EQ((**answer)[0].image(), "https://i/1");
    EXPECT_EQ((**answer)[0].color(), "#111");
    // The second story has no image in the feed, which reads as an empty string.
    EXPECT_EQ((**answer)[1].image(), "");

    // Cleared so that the check below proves a new callback and not the answer of the first load.
    answer.reset();
    goOffline();
    runScenario(load, false);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    // Going offline gives the caller nil but leaves the two stories loaded before in the entry
    // object.
    EXPECT_EQ(Kestrevane::shared().widgetStories.size(), 2u);
}

TEST_F(Favorites, AReaderLoadsTheStoryItAskedFor) {
    backend().route("GET", "/v2/story/760", BackendAnswer::jsonText(R"({"id": 760})"));
    // A successful status with an empty body: there is no story to decode, so the reader is told
    // false.
    backend().route("GET", "/v2/story/761", BackendAnswer::empty(200));
    std::vector<bool> loaded;
    for (const char* id : {"760", "761"}) {
        runScenario([&] { AreaService<StoryRequests>::get()->loadSingleForReader(id, [&](bool ok) { loaded.push_back(ok); }); },
                    true);
    }
    EXPECT_EQ(loaded, (std::vector<bool>{true, false}));
}

TEST_F(Favorites, TheFavoritesCountFollowsThePreviews) {
    setPreviews({preview("1"), preview("2")});
    EXPECT_EQ(Kestrevane::shared().favoritesCount(), 2);
}

// ---- the favorite previews from many threads ----------------------------------------------------

TEST(FavoritePreviews, ChangesFromManyThreadsAreNeverLost) {
    // This is the registered instance, shared with the rest of the process, so the test empties it
    // before and after its own work.
    auto cache = AreaService<FavoritePreviews>::registered();
    ASSERT_TRUE(cache);
    // Passes a step to the cache, which applies it to the list; reading and writing happen inside
    // the same step.
    auto change = [&](const std::function<void(std::vector<SimpleStory>&)>& step) { cache->change(step); };
    change([](std::vector<SimpleStory>& list) { list.clear(); });
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                change([&](std::vector<SimpleStory>& previews) {
                    SimpleStory preview;
                    // Ids do not overlap between threads: thread 3 at step 5 writes 3 * 200 + 5 =
                    // 605, and the whole range is 0 to 1599.
                    preview.serverID = std::to_string(t * kEach + i);
                    // Inserting at the front shifts the whole list, so two steps running at once
                    // would lose entries or corrupt it. The cache has to run them one after the
                    // other.
                    previews.insert(previews.begin(), preview);
                });
            }
        });
    }
    // The threads use local variables by reference, and the count is final only after the last of
    // them has ended.
    for (auto& thread : threads) thread.join();
    std::size_t count = 0;
    // Counts and clears in one step. The count is read right after, which relies on change()
    // having run the step before it returns.
    change([&](std::vector<SimpleStory>& previews) {
        count = previews.size();
        previews.clear();
    });
    // 8 threads with 200 inserts each make 1600; a smaller count means that a change was
    // overwritten.
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEach));
}

} // namespace
} // namespace kestrevane::testing
