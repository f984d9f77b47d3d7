// What the story lists, the single-story load and the content load hand back, and what they
// leave behind (favorite previews, the caller's story), against the local backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "tests/stories/StoryServiceTestSupport.h"

namespace kestrevane::testing {
namespace {

// Takes the server ids in list order, so the comparisons below check the order as well as the
// contents. Every pointer is dereferenced unchecked, so a null story in a result would crash here
// rather than fail an expectation.
std::vector<std::string> ids(const std::vector<std::shared_ptr<Story>>& stories) {
    std::vector<std::string> out;
    for (const auto& story : stories) out.push_back(story->serverID());
    return out;
}

std::vector<std::string> previewIDs(const std::vector<SimpleStory>& previews) {
    std::vector<std::string> out;
    for (const auto& preview : previews) out.push_back(preview.serverID);
    return out;
}

// Fixture whose tests begin with a running session, so each one only has to route its answers.
// StoryContent builds on it and inherits that start.
class StoryLists : public StoryServiceTest {
protected:
    // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand, and
    // it comes before the session starts.
    void SetUp() override {
        StoryServiceTest::SetUp();
        startWithSession();
    }
};

// An empty feed name is requested as "default", yet the result carries the empty name the caller
// passed. Of the four stories, number 2 has zero slides and number 3 has no count at all; both are
// dropped, which leaves "1" and "4" in the order of the answer.
TEST_F(StoryLists, FeedKeepsStoriesWithSlidesAndTheFeedNameAsGiven) {
    backend().route("GET", "/v2/feed/default", BackendAnswer::jsonText(R"({"id": 9, "hasFavorite": true, "stories": [
        {"id": 1, "slides_count": 3}, {"id": 2, "slides_count": 0}, {"id": 3}, {"id": 4, "slides_count": 1}]})"));
    // Starts empty, so a completion that never ran fails the ASSERT below instead of passing with
    // a default result. The other tests use the same pattern.
    std::optional<StoryService::FeedResult> result;
    runScenario([&] { StoryService::getStoriesWith("", {"a", "b"}, false, [&](auto r) { result = r; }); }, true);

    ASSERT_TRUE(result && result->isSuccess());
    const auto& feed = *result->value();
    EXPECT_EQ(ids(feed.stories), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(feed.feed, std::optional<std::string>(""));
    EXPECT_EQ(feed.id, std::optional<std::int64_t>(9));
    EXPECT_EQ(feed.hasFavorite, std::optional<bool>(true));
    // The two tags travel as one query value, joined by a comma.
    EXPECT_EQ(backend().lastRequest()->queryValue("tags"), std::optional<std::string>("a,b"));
}

// Both stories are filtered out, one for a zero count and one for a missing count. What remains is
// a success with an empty list, not a decoding failure.
TEST_F(StoryLists, FeedWithoutStoriesOfSlidesIsAnEmptySuccess) {
    backend().route("GET", "/v2/feed/main",
                    BackendAnswer::jsonText(R"({"stories": [{"id": 1, "slides_count": 0}, {"id": 2}]})"));
    std::optional<StoryService::FeedResult> result;
    runScenario([&] { StoryService::getStoriesWith("main", {}, false, [&](auto r) { result = r; }); }, true);
    ASSERT_TRUE(result && result->isSuccess());
    EXPECT_TRUE(result->value()->stories.empty());
    EXPECT_EQ(result->value()->feed, std::optional<std::string>("main"));
}

// A feed nested a million levels deep, under a key no story reads, fails as an answer that
// does not decode.
TEST_F(StoryLists, AFeedNestedPastTheReadingLimitIsADecodingFailure) {
    // As many brackets are closed as opened, so the body is well-formed JSON and its story would
    // pass the slide filter. That leaves the depth alone as the reason for the failure.
    const std::size_t depth = 1000000;
    backend().route("GET", "/v2/feed/deep",
                    BackendAnswer::jsonText(R"({"stories": [{"id": 1, "slides_count": 3}], "extra": )" +
                                            std::string(depth, '[') + std::string(depth, ']') + "}"));
    std::optional<StoryService::FeedResult> result;
    runScenario([&] { StoryService::getStoriesWith("deep", {}, false, [&](auto r) { result = r; }); }, true);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isFailure());
    bool reported = false;
    // Searches by name, so the test does not depend on how many other notifications were posted or
    // in which order.
    for (const auto& post : posts) {
        if (post.name == "StoryFailure") reported = true;
    }
    EXPECT_TRUE(reported);
}

// A list answer is decoded where it arrives, off the main queue, which is handed only the
// result: by the time the main queue has anything to do for it, its stories are decoded (an
// opened story is recorded as opened, the favorites' previews are replaced).
TEST_F(StoryLists, ListAnswersAreDecodedBeforeTheMainQueueHearsOfThem) {
    struct Case {
        const char* name;
        bool favorite;
        const char* path;
    };
    for (const auto& c : {Case{"feed", false, "/v2/feed/main"}, Case{"favorites", true, "/v2/story"}}) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so a matching preview later on can only have come from this
        // case's answer.
        setPreviews({});
        // Each case has its own id because opened stories are recorded in the shared
        // LocalDataManager. With one id, the feed case would leave it marked and the favorites
        // case could no longer tell who did it.
        const std::string id = c.favorite ? "9041" : "9031";
        backend().route("GET", c.path,
                        BackendAnswer::jsonText(c.favorite ? R"([{"id": 9041, "slides_count": 1, "is_opened": true}])"
                                                           : R"({"stories": [{"id": 9031, "slides_count": 1, "is_opened": true}]})"));
        // Guards the test itself: if the id were already recorded as opened, the check before the
        // hand-over would pass without any decoding.
        ASSERT_FALSE(LocalDataManager::shared().isOpened(id));
        std::optional<StoryService::FeedResult> result;
        // Set in the last callback alone, so the expectation also fails if that callback is never
        // run.
        bool decodedBeforeHandOver = false;
        runScenario([&] { StoryService::getStoriesWith("main", {}, c.favorite, [&](auto r) { result = r; }); }, true,
                    [&] {
                        // The previews count only for favorites; a feed answer has to satisfy just
                        // the opened mark.
                        decodedBeforeHandOver = LocalDataManager::shared().isOpened(id) &&
                                                (!c.favorite || previewIDs(previews()) == std::vector<std::string>{id});
                    });
        EXPECT_TRUE(decodedBeforeHandOver);
        ASSERT_TRUE(result && result->isSuccess());
        EXPECT_EQ(ids(result->value()->stories), std::vector<std::string>{id});
    }
}

// A caller with many loads under way: an answer it no longer wants is not read (no report, the
// completion gets `cancelled`), and with its answers read beside one another, one whose reading
// takes long (here: held until the next answer was handed over) does not hold up the next.
TEST_F(StoryLists, AnswersNobodyWantsAreNotReadAndReadingInParallelHoldsNothingUp) {
    // HTML would fail to decode and be reported if it were read, so the absence of a report shows
    // that reading was skipped.
    backend().route("GET", "/v2/feed/junk", BackendAnswer::text("<html>no feed</html>", "text/html"));
    backend().route("GET", "/v2/feed/first", BackendAnswer::jsonText(R"({"stories": [{"id": 1, "slides_count": 1}]})"));
    backend().route("GET", "/v2/feed/second", BackendAnswer::jsonText(R"({"stories": [{"id": 2, "slides_count": 1}]})"));
    auto& main = platform::MainQueue::shared();

    std::optional<StoryService::FeedResult> unwanted;
    StoryService::FeedReading notWanted;
    // Refuses the answer when asked. The completion is still called, with `cancelled`, so a caller
    // can rely on hearing about each of its loads.
    notWanted.wanted = [] { return false; };
    StoryService::getStoriesWith("junk", {}, false, [&](auto r) { unwanted = r; }, notWanted);
    ASSERT_TRUE(main.waitPumping([&] { return unwanted.has_value(); }, 10));
    ASSERT_TRUE(unwanted->isFailure());
    EXPECT_EQ(unwanted->error().kind, NetworkError::Kind::cancelled);
    // The return value is ignored on purpose: running out of time is the expected outcome. The
    // wait gives a late failure report the chance to arrive before the list is checked.
    main.waitPumping([&] { return !posts.empty(); }, 0.5);
    EXPECT_TRUE(posts.empty()) << "an answer nobody wanted is not decoded, so no failure is reported";

    // The same two loads are run in both modes, so the difference in order can be put down to
    // `inParallel` alone.
    for (const bool inParallel : {true, false}) {
        SCOPED_TRACE(inParallel ? "read beside one another" : "read in the order they came");
        // The mutex guards `secondHeard`, which a completion sets and the first answer's reading
        // waits for. These locals are captured by reference, so the wait for both completions
        // further down must stay ahead of the end of the loop body.
        std::mutex mutex;
        std::condition_variable changed;
        bool secondHeard = false;
        std::atomic<bool> secondWasReadFirst{false};
        std::vector<std::string> heard;
        StoryService::FeedReading slow;
        slow.inParallel = inParallel;
        // The first answer's reading waits until the caller heard the second one (read in the
        // order they came, it cannot be: then it gives up after a second).
        slow.wanted = [&] {
            // The lock is released while wait_for sleeps, which is what lets the second completion
            // take the mutex and set the flag.
            std::unique_lock lock(mutex);
            // wait_for with a predicate returns the predicate's last value: true once the second
            // completion ran, false when time is up. In parallel the ten seconds are only an upper
            // limit; in order the one second is always used up, so that pass takes at least a
            // second.
            secondWasReadFirst =
                changed.wait_for(lock, std::chrono::seconds(inParallel ? 10 : 1), [&] { return secondHeard; });
            // The first answer is wanted in both modes and merely late, so its completion comes as
            // well and `heard` reaches two entries.
            return true;
        };
        StoryService::FeedReading quick;
        quick.inParallel = inParallel;
        // The slow load is requested first. Read in order it is therefore also heard first, and in
        // parallel it is overtaken.
        StoryService::getStoriesWith("first", {}, false, [&](auto) { heard.push_back("first"); }, slow);
        StoryService::getStoriesWith("second", {}, false, [&](auto) {
            heard.push_back("second");
            // The flag changes under the mutex, so the waiting reader cannot miss the notification
            // between testing the flag and going to sleep.
            std::lock_guard lock(mutex);
            secondHeard = true;
            changed.notify_all();
        }, quick);
        ASSERT_TRUE(main.waitPumping([&] { return heard.size() == 2; }, 10));
        if (inParallel) {
            EXPECT_TRUE(secondWasReadFirst) << "the second answer waited for the first one's reading";
            EXPECT_EQ(heard, (std::vector<std::string>{"second", "first"}));
        } else {
            EXPECT_FALSE(secondWasReadFirst) << "read in the order they came";
            EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
        }
    }
}

// Answers read beside one another and decoded while the main queue was busy reach it a turn
// each: what the host queued while one list's completion ran comes before the next one's.
TEST_F(StoryLists, AnswersReadBesideOneAnotherLeaveTheHostATurnBetweenTheirCompletions) {
    // Three loads are the fewest that show lists still waiting behind the host's item after the
    // first completion has run.
    const std::vector<std::string> feeds = {"a", "b", "c"};
    for (const auto& feed : feeds)
        backend().route("GET", "/v2/feed/" + feed, BackendAnswer::jsonText(R"({"stories": [{"id": 1, "slides_count": 1}]})"));
    auto& main = platform::MainQueue::shared();
    std::atomic<int> read{0};
    StoryService::FeedReading reading;
    reading.inParallel = true;
    // `wanted` serves as a probe here: it agrees to each answer and counts how many have come up
    // for reading. The counter is atomic because answers are read beside one another.
    reading.wanted = [&] {
        ++read;
        return true;
    };
    // Waits, the main queue not running, until every answer was read and handed over.
    const auto awaitHandedOver = [&] {
        // Both conditions are needed. `read` reaches 3 when the last answer is about to be read,
        // not when it is handed over, so the work in flight must drop to zero as well. The
        // deadline keeps a lost answer from hanging the test; the checks that follow then fail.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((read < 3 || platform::WorkInFlight::count() > 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::vector<std::string> heard;
    for (const auto& feed : feeds) {
        StoryService::getStoriesWith(feed, {}, false, [&](auto result) {
            heard.push_back(result.isSuccess() ? "list" : "failure");
            // Queued only after the first list, so the expected total is four entries: three lists
            // and one host item.
            if (heard.size() == 1) main.async([&] { heard.push_back("host"); });
        }, reading);
    }
    // The host's long item, queued before any answer can come: while it runs, every answer is
    // decoded and handed to the main queue.
    main.async(awaitHandedOver);
    ASSERT_TRUE(main.waitPumping([&] { return heard.size() == 4; }, 15));
    // Had all three completions been queued as turns at once, the host's item would have come
    // last: list, list, list, host. It comes second because the next list gets its turn only
    // behind what was queued meanwhile.
    EXPECT_EQ(heard, (std::vector<std::string>{"list", "host", "list", "list"}));

    // Turns the main queue drops (as it does between tests) take those waiting behind them
    // along, and the answers that come later are heard.
    heard.clear();
    // Without the reset the counter would still stand at 3 from the first round, and the wait
    // would no longer make sure that the new answers had come.
    read = 0;
    for (const auto& feed : feeds) StoryService::getStoriesWith(feed, {}, false, [&](auto) { heard.push_back("dropped"); }, reading);
    // Called directly this time instead of through the queue. This thread is not pumping
    // meanwhile, so the three answers are handed over but none is heard before the queue is
    // emptied.
    awaitHandedOver();
    main.discardPending();
    // A separate reading without the counting `wanted`, so the last load relies on nothing left
    // over from the dropped ones.
    StoryService::FeedReading later;
    later.inParallel = true;
    StoryService::getStoriesWith("a", {}, false, [&](auto) { heard.push_back("later"); }, later);
    ASSERT_TRUE(main.waitPumping([&] { return !heard.empty(); }, 10));
    // Exactly one entry: a "dropped" here would mean that a turn had survived the discarding, and
    // a time-out above that the dropped turns still blocked later ones.
    EXPECT_EQ(heard, std::vector<std::string>{"later"});
}

// The feed name passed in appears neither in the path nor in the result. Story 6 has no slides, so
// it is missing from the list but is still kept as a preview, because the slide filter does not
// apply to previews.
TEST_F(StoryLists, FavoritesReplaceThePreviewsAndComeAsAPlainFeed) {
    // A preview that is not in the answer, so replacing can be told from adding: "99" must be gone
    // afterwards.
    setPreviews({preview("99")});
    backend().route("GET", "/v2/story", BackendAnswer::jsonText(R"([
        {"id": 5, "slides_count": 2, "background_color": "#fff"}, {"id": 6, "slides_count": 0}])"));
    std::optional<StoryService::FeedResult> result;
    runScenario([&] { StoryService::getStoriesWith("ignored", {"x"}, true, [&](auto r) { result = r; }); }, true);

    ASSERT_TRUE(result && result->isSuccess());
    const auto& feed = *result->value();
    EXPECT_EQ(ids(feed.stories), (std::vector<std::string>{"5"}));
    // The favorites answer is a bare list without feed fields. `hasFavorite` is nevertheless set
    // to false, while the id and the feed name stay absent.
    EXPECT_EQ(feed.hasFavorite, std::optional<bool>(false));
    EXPECT_FALSE(feed.id);
    EXPECT_FALSE(feed.feed);
    EXPECT_EQ(previewIDs(previews()), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(previews().front().backgroundColor, "#fff");
}

// Previews are replaced by any answer that decodes as previews, also when the same answer
// then fails as stories; an answer that is no list leaves them alone.
TEST_F(StoryLists, FavoritesThatFailAsStoriesStillDecideThePreviews) {
    struct Case {
        const char* body;
        std::vector<std::string> previewsAfter;
    };
    // In the first body the numeric title breaks the story but not the preview, so the previews
    // become "5". The second is an object instead of a list; it decodes as neither, and "99"
    // stays.
    const std::vector<Case> cases{
        {R"([{"id": 5, "title": 1}])", {"5"}},
        {R"({"id": 5})", {"99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Put back for each case, since the one before may have replaced it.
        setPreviews({preview("99")});
        backend().clearRoutes();
        backend().route("GET", "/v2/story", BackendAnswer::jsonText(c.body));
        std::optional<StoryService::FeedResult> result;
        runScenario([&] { StoryService::getStoriesWith("", {}, true, [&](auto r) { result = r; }); }, true);
        ASSERT_TRUE(result && result->isFailure());
        EXPECT_EQ(result->error(), NetworkError::task());
        EXPECT_EQ(previewIDs(previews()), c.previewsAfter);
    }
}

// The covers come from the same path as the favorites list but go to the caller alone, and the
// stored "99" is untouched. Neither item has a slide count and both are returned, so no slide
// filter applies here.
TEST_F(StoryLists, FavoriteCoversDoNotTouchTheKeptPreviews) {
    setPreviews({preview("99")});
    backend().route("GET", "/v2/story", BackendAnswer::jsonText(R"([{"id": 5}, {"id": 6}])"));
    std::optional<std::vector<SimpleStory>> covers;
    runScenario([&] { StoryService::getFavoriteItems([&](auto r) { covers = r.value(); }); }, true);
    ASSERT_TRUE(covers);
    EXPECT_EQ(previewIDs(*covers), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(previewIDs(previews()), (std::vector<std::string>{"99"}));
    // Only the fields a cover needs are requested.
    EXPECT_EQ(backend().lastRequest()->queryValue("fields"), std::optional<std::string>("id,image,background_color"));
}

// The answer says nothing about a type; the stories are marked as user stories by the load. Story
// 2 is dropped for its zero slides, as in a feed.
TEST_F(StoryLists, UserStoriesAreTypedAndFiltered) {
    backend().route("GET", "/v2/ugc/feed",
                    BackendAnswer::jsonText(R"([{"id": 1, "slides_count": 2}, {"id": 2, "slides_count": 0}])"));
    std::optional<std::vector<std::shared_ptr<Story>>> stories;
    runScenario(
        [&] {
            StoryService::getUGCStoriesWith(nlohmann::ordered_json{{"owner", "me"}},
                                            [&](auto r) { stories = r.value(); });
        },
        true);
    ASSERT_TRUE(stories);
    // An ASSERT, because `front()` on an empty list in the next line would be undefined behavior.
    ASSERT_EQ(ids(*stories), (std::vector<std::string>{"1"}));
    EXPECT_EQ(stories->front()->type(), StoryType::storyUGC);
    // Looks only for the key somewhere in the raw query, so the test does not fix how the payload
    // is encoded.
    EXPECT_NE(backend().lastRequest()->query.find("owner"), std::string::npos) << backend().lastRequest()->query;
}

// Unlike a feed, the onboarding list keeps a story with zero slides, and the result does not carry
// the name "welcome" that was asked for.
TEST_F(StoryLists, OnboardingComesExactlyAsDecoded) {
    backend().route("GET", "/v2/feed/welcome/onboarding",
                    BackendAnswer::jsonText(R"({"stories": [{"id": 1, "slides_count": 0}]})"));
    std::optional<StoryService::FeedResult> result;
    runScenario([&] { StoryService::getOnboardings("welcome", 5, {}, [&](auto r) { result = r; }); }, true);
    ASSERT_TRUE(result && result->isSuccess());
    EXPECT_EQ(ids(result->value()->stories), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(result->value()->feed);
    EXPECT_EQ(backend().lastRequest()->queryValue("limit"), std::optional<std::string>("5"));
}

// The `once` parameter is sent as "1" or left out altogether, never as "0". A story without slides
// is a success here, since the slide filter belongs to the lists.
TEST_F(StoryLists, SingleStoryAsksOnceOnlyWhenToldAndKeepsEmptyStories) {
    backend().route("GET", "/v2/story/7", BackendAnswer::jsonText(R"({"id": 7, "slides_count": 0})"));
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        std::optional<StoryService::StoryResult> result;
        runScenario([&] { StoryService::getSingle("7", once, [&](auto r) { result = r; }); }, true);
        ASSERT_TRUE(result && result->isSuccess());
        EXPECT_EQ(result->value()->cardsCount(), 0);
        EXPECT_EQ(backend().lastRequest()->queryValue("once"),
                  once ? std::optional<std::string>("1") : std::nullopt);
        EXPECT_EQ(backend().lastRequest()->queryValue("expand"), std::optional<std::string>("script"));
    }
}

// With logging on, the same call would also leave a log record in turn 0. The completion is empty,
// so no "done" entry appears either; what remains is the notification and, a turn later, the
// event.
TEST_F(StoryLists, LoggingOffStillTellsTheHost) {
    Kestrevane::shared().isLoggingEnabled = false;
    goOffline();
    runScenario([] { StoryService::getStoriesWith("", {}, false, {}); }, false);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"0 post:NetworkFailure:No internet connection",
                                                           "1 event:networkFailure:No internet connection"}));
}

// ---- story content ----------------------------------------------------------------------------

class StoryContent : public StoryLists {
protected:
    // A story as a feed would deliver it. The content fields hold "old" and there are no slides,
    // so both a takeover and an unwanted change can be seen.
    std::shared_ptr<Story> feedStory(const std::string& type = "story") {
        auto fed = story(R"({"id": 42, "title": "Cover", "slides_count": 1, "layout": "old", "script": "old",
                             "tags": ["old"], "hide_timeline": false})");
        // The type is set after decoding. The conversion is dereferenced unchecked, so `type` has
        // to be a name that fromRawStoryType knows.
        fed->setType(*fromRawStoryType(type));
        return fed;
    }
    // Comes back empty if the completion never ran, which is why callers test the optional before
    // the result. Pass false for `answered` where no request is expected to go out.
    std::optional<StoryService::StoryResult> load(const std::shared_ptr<Story>& target, bool answered = true) {
        std::optional<StoryService::StoryResult> result;
        runScenario([&] { StoryService::getCurrent(target, [&](auto r) { result = r; }); }, answered);
        return result;
    }
};

TEST_F(StoryContent, UsableContentFillsTheCallersOwnStory) {
    // The literal needs its own delimiter: the script text contains a closing parenthesis followed
    // by a quote, which would end a plain raw string early.
    backend().route("GET", "/v2/story/42", BackendAnswer::jsonText(R"json({"id": 1, "title": "other", "layout": "",
        "script": "go()", "hide_timeline": true, "slides": [{"index": 0, "html": "<p>a</p>"}]})json"));
    auto target = feedStory();
    auto result = load(target);

    ASSERT_TRUE(result && result->isSuccess());
    // Compares pointers: the caller gets back the very object it passed in, not a copy.
    EXPECT_EQ(result->value(), target);
    // An empty layout counts as present and replaces "old"; a missing one makes the answer
    // unusable, as the next test shows.
    EXPECT_EQ(target->layout(), std::optional<std::string>(""));
    ASSERT_EQ(target->slides().size(), 1u);
    EXPECT_EQ(target->slides()[0].html, "<p>a</p>");
    EXPECT_EQ(target->script, "go()");
    // The answer has no tags, and the old ones are cleared rather than kept.
    EXPECT_TRUE(target->tags.empty());
    // Only the content is taken over.
    EXPECT_EQ(target->serverID(), "42");
    // The answer carried id 1, another title and a hidden timeline. None of them is taken over,
    // although `hide_timeline` is among the requested fields.
    EXPECT_EQ(target->title, "Cover");
    EXPECT_FALSE(target->timelineHidden);
    EXPECT_EQ(backend().lastRequest()->query,
              "expand=layout%2Cscript%2Cslides%2Chide_timeline&fields=layout%2Cscript%2Cslides%2Chide_timeline%2Ctags&"
              "format=json&src_list=1");
}

TEST_F(StoryContent, UnusableAnswersLeaveTheStoryAsItWas) {
    const std::vector<const char*> answers{
        R"({"script": "s", "slides": [{"index": 0}]})",                // no layout
        R"({"layout": "l", "script": "s", "slides": []})",             // no slides
        R"({"layout": "l", "script": "", "slides": [{"index": 0}]})",  // empty script
        R"([{"layout": "l"}])",                                        // not a story
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        backend().clearRoutes();
        backend().route("GET", "/v2/story/42", BackendAnswer::jsonText(answer));
        // A fresh story for each answer, so a change made by one case cannot show up in the next.
        auto target = feedStory();
        auto result = load(target);
        ASSERT_TRUE(result && result->isFailure());
        EXPECT_EQ(result->error(), NetworkError::task());
        EXPECT_EQ(target->layout(), std::optional<std::string>("old"));
        EXPECT_EQ(target->script, "old");
        // The story had no slides to begin with; two of the answers bring one, so an empty list
        // shows that nothing was taken over in part.
        EXPECT_TRUE(target->slides().empty());
        EXPECT_EQ(target->tags, std::vector<std::string>{"old"});
    }
}

// Only the user-story path has a route, so the success depends on the type choosing that path.
TEST_F(StoryContent, UserStoriesComeFromTheirOwnEndpoint) {
    backend().route("GET", "/v2/ugc/story/42",
                    BackendAnswer::jsonText(R"({"layout": "l", "script": "s", "slides": [{"index": 0}]})"));
    auto result = load(feedStory("storyUGC"));
    ASSERT_TRUE(result && result->isSuccess());
}

// The type alone decides: the load is refused in the turn of the call, and the failure event
// follows in the next. There is no log record, and the completion is checked through `result`,
// since load does not write it to the journal.
TEST_F(StoryContent, MessagesAndBannersAreRefusedWithoutARequest) {
    for (const char* type : {"iam", "banner"}) {
        SCOPED_TRACE(type);
        // The journal is shared by both passes, and the exact comparison below expects the entries
        // of one.
        journal.clear();
        auto target = feedStory(type);
        auto result = load(target, false);
        ASSERT_TRUE(result && result->isFailure());
        EXPECT_EQ(result->error(), NetworkError::task());
        EXPECT_EQ(journal.entries(),
                  (std::vector<std::string>{"0 post:CurrentStoryFailure:Failed to get the content of the story",
                                            "1 event:storyFailure:Failed to get the content of the story"}));
    }
    // Counts across both types and any path, so it also rules out a request to some other
    // endpoint.
    EXPECT_EQ(backend().requestCount(), 0u);
}

} // namespace
} // namespace kestrevane::testing
