// What the host and the caller see of every story request, and in which main-queue turn: the
// notification, the log record, the host's failure event and the completion, for each
// operation in each situation (offline, no service key, a failed request, an answer that is
// not JSON, one that cannot be used, an empty answer, success), against the local backend.
//
// Turn 0 is the call; turn 1 is the turn in which the network client hands over the answer
// (or, without a request, the first turn after the call).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "tests/stories/StoryServiceTestSupport.h"

namespace kestrevane::testing {
namespace {

using Entries = std::vector<std::string>;
using Call = std::function<void(TurnJournal&)>;

// The first two stand for trouble before sending, the others for what the backend answers. A new
// value needs a name below, a branch in the test's switch and a row for each operation.
enum class Scenario { offline, noServiceKey, requestFailure, notJSON, unusable, emptyBody, success };

// The names end up in GoogleTest parameter names, which allow only letters, digits and
// underscores. Without a default label, compilers can warn about an enumerator that was left out;
// the "?" is reached only by a value outside the enum.
const char* scenarioName(Scenario scenario) {
    switch (scenario) {
    case Scenario::offline: return "offline";
    case Scenario::noServiceKey: return "noServiceKey";
    case Scenario::requestFailure: return "requestFailure";
    case Scenario::notJSON: return "notJSON";
    case Scenario::unusable: return "unusable";
    case Scenario::emptyBody: return "emptyBody";
    case Scenario::success: return "success";
    }
    return "?";
}

// One request described as data, so a single test body can run it in every scenario. `method` and
// `path` serve twice: to route the answer and afterwards to count the requests that were sent.
struct Operation {
    const char* name;
    const char* method;
    const char* path;
    /// The answers of the success and the unusable scenarios.
    const char* good;
    // Well-formed JSON of the wrong shape for this operation. Those that do not depend on the
    // answer's contents succeed with it all the same.
    const char* unusable;
    // Starts the request and has its completion add one "done:" entry to the journal, which is how
    // the completion gets its place and turn among the other entries.
    Call call;
    /// False for the one operation that sends its request even offline.
    bool checksConnection = true;
};

// Holds a pointer, and GoogleTest keeps the rows until the tests run, so the operation must
// outlive them. The namespace-scope constants below do.
struct Row {
    const Operation* operation;
    Scenario scenario;
    Entries expected;
};

std::string errorName(const NetworkError& error) { return description(error); }

// Reduces a result to "ok" or the name of its error. The value itself is left out, so operations
// that care about it add their own suffix.
template <class R>
std::string outcome(const R& result) {
    return result.isSuccess() ? std::string("ok") : errorName(result.error());
}

// Id 7 ties the test data together: it appears in the paths, in the expected updates and in the
// preview that is set up before each run.
const char* kStoryJSON = R"({"id": 7, "slides_count": 1})";
// Has a layout, a script and a slide, which makes it usable as content.
const char* kContent =
    R"({"id": 7, "layout": "<html></html>", "script": "s", "slides": [{"index": 0, "html": "<p>1</p>"}]})";

// ---- operations ---------------------------------------------------------------------------------

const Operation kFeed{"feed", "GET", "/v2/feed/default", R"({"id": 1, "stories": [{"id": 7, "slides_count": 1}]})",
                      "[]", [](TurnJournal& j) {
                          // The empty name leads to the "default" path above. The journal is
                          // captured by reference, as the completion runs in a later turn, so it
                          // has to outlive the call.
                          StoryService::getStoriesWith("", {}, false, [&j](auto r) { j.add("done:" + outcome(r)); });
                      }};
// The numeric title makes the unusable answer fail as a story although it is still a list.
const Operation kFavorites{"favorites", "GET", "/v2/story", R"([{"id": 7, "slides_count": 1}])",
                           R"([{"id": 7, "title": 5}])", [](TurnJournal& j) {
                               StoryService::getStoriesWith("", {}, true, [&j](auto r) { j.add("done:" + outcome(r)); });
                           }};
// The number of covers is added on success, so the one item of the good answer gives "done:ok:1"
// and an answer lost on the way would show.
const Operation kCovers{"covers", "GET", "/v2/story", R"([{"id": 7}])", R"({"id": 7})", [](TurnJournal& j) {
                            StoryService::getFavoriteItems([&j](auto r) {
                                j.add("done:" + outcome(r) + (r.isSuccess() ? ":" + std::to_string(r.value().size()) : ""));
                            });
                        }};
const Operation kUGC{"ugc", "GET", "/v2/ugc/feed", R"([{"id": 7, "slides_count": 1}])", "{}", [](TurnJournal& j) {
                         StoryService::getUGCStoriesWith(std::nullopt, [&j](auto r) { j.add("done:" + outcome(r)); });
                     }};
// An empty name gives "onboarding" in the path. The good answer has no stories and still counts as
// a success.
const Operation kOnboarding{"onboarding", "GET", "/v2/feed/onboarding/onboarding", R"({"stories": []})", "[]",
                            [](TurnJournal& j) {
                                StoryService::getOnboardings("", 0, {}, [&j](auto r) { j.add("done:" + outcome(r)); });
                            }};
const Operation kSingle{"single", "GET", "/v2/story/7", kStoryJSON, "[]", [](TurnJournal& j) {
                            StoryService::getSingle("7", false, [&j](auto r) { j.add("done:" + outcome(r)); });
                        }};
// The story is decoded from the short JSON and so starts without content. The unusable answer
// lacks only the layout.
const Operation kCurrent{"current", "GET", "/v2/story/7", kContent, R"({"script": "s", "slides": [{"index": 0}]})",
                         [](TurnJournal& j) {
                             StoryService::getCurrent(Story::decode(kestrevane::platform::JSONReader::parse(kStoryJSON)),
                                                      [&j](auto r) { j.add("done:" + outcome(r)); });
                         }};
// The value 1 passed here comes back as "like=1" in the expected update.
const Operation kLike{"like", "POST", "/v2/story-like/7", "{}", "[]", [](TurnJournal& j) {
                          StoryService::like(1, Story::decode(kestrevane::platform::JSONReader::parse(kStoryJSON)),
                                             [&j](auto r) { j.add("done:" + outcome(r)); });
                      }};
const Operation kFavorite{"favorite", "POST", "/v2/story-favorite/7", "{}", "[]", [](TurnJournal& j) {
                              StoryService::favorite(true, Story::decode(kestrevane::platform::JSONReader::parse(kStoryJSON)),
                                                     [&j](auto r) { j.add("done:" + outcome(r)); });
                          }};
// This completion receives a bool instead of a result, so a failure reads "done:false" and does
// not name the error.
const Operation kRemove{"remove", "DELETE", "/v2/story-favorite/7", "{}", "[]", [](TurnJournal& j) {
                            StoryService::removeFromFavorite(
                                "7", [&j](bool removed) { j.add(removed ? "done:true" : "done:false"); });
                        }};
const Operation kRemoveAll{"removeAll", "DELETE", "/v2/story-favorite", "{}", "[]",
                           [](TurnJournal& j) {
                               // The expected removal is for id 7 although no id is passed; it
                               // comes from the preview the test sets up.
                               StoryService::removeAllFavorites(
                                   std::nullopt, [&j](bool removed) { j.add(removed ? "done:true" : "done:false"); });
                           },
                           false};
// The suffix tells a success with an object from one without. Answers that are no object, such as
// the list [1], still end as "ok" but without ":object".
const Operation kShare{"share", "GET", "/v2/story-share/7", R"({"url": "https://x/7"})", "[1]", [](TurnJournal& j) {
                           StoryService::share(Story::decode(kestrevane::platform::JSONReader::parse(kStoryJSON)), [&j](auto r) {
                               j.add("done:" + outcome(r) + (r.isSuccess() && r.value() ? ":object" : ""));
                           });
                       }};

// ---- expected sequences -----------------------------------------------------------------------

const std::string kOfflinePost = "post:NetworkFailure:No internet connection";
const std::string kOfflineEvent = "event:networkFailure:No internet connection";

// Builds an entry in the journal's form, so at(1, "done:ok") is "1 done:ok".
std::string at(int turn, const std::string& what) { return std::to_string(turn) + " " + what; }
std::string logged(const char* function, const std::string& text) { return std::string("log:") + function + ":" + text; }
// The name is that of the notification, and the text must match what is posted letter for letter.
std::string post(const char* name, const std::string& text) { return std::string("post:") + name + ":" + text; }
std::string storyEvent(const std::string& text) { return "event:storyFailure:" + text; }

// These signatures are part of the log records and are compared as text. The feed and the
// favorites share the first, since both are loaded through getStoriesWith.
constexpr const char* F = "getStoriesWith(feed:tags:favorite:complete:)";
constexpr const char* U = "getUGCStoriesWith(payload:complete:)";
constexpr const char* O = "getOnboardings(feed:limit:tags:complete:)";
constexpr const char* S = "getSingle(id:once:complete:)";
constexpr const char* C = "getCurrent(story:complete:)";

// The list frame: notification and log record in the handler's turn, then event and
// completion in the next.
Entries listFailure(int turn, const char* function, const std::string& text, const std::string& done) {
    // `done` is the bare error name; the prefix is added here. With turn 1 and "task" the entries
    // are the notification and the log record in turn 1, then the event and "done:task" in turn 2.
    return {at(turn, post("StoryFailure", text)), at(turn, logged(function, text)), at(turn + 1, storyEvent(text)),
            at(turn + 1, "done:" + done)};
}
// The connection is checked during the call, hence turn 0 for the notification and the log record.
// The completion gets the general `task` error, so a caller cannot tell from it that the device
// was offline.
Entries offlineWithLog(const char* function) {
    return {at(0, kOfflinePost), at(0, logged(function, "No internet connection")), at(1, kOfflineEvent),
            at(1, "done:task")};
}
// The same frame without the log record. `done` is the whole entry here, prefix included, because
// removals report "done:false" rather than an error.
Entries offlineQuiet(const std::string& done) { return {at(0, kOfflinePost), at(1, kOfflineEvent), at(1, done)}; }
// A failed change: notification and completion in the handler's turn, the event next.
Entries changeFailure(int turn, const std::string& text, const std::string& done) {
    // `done` includes its prefix here too. The caller hears before the host's event, the reverse
    // of the list frame, and there is no log record.
    return {at(turn, post("CurrentStoryFailure", text)), at(turn, done), at(turn + 1, storyEvent(text))};
}

// The wording is part of the expectation and is not uniform: compare "UGC Stories list loading
// failure" with "Stories UGC list decoding failure". Making these alike would break the
// comparison.
const std::string kFeedLoading = "Stories list loading failure";
const std::string kFeedDecoding = "Stories list decoding failure";
const std::string kFavLoading = "Favorite stories list loading failure";
const std::string kFavDecoding = "Favorite stories list decoding failure";
const std::string kUGCLoading = "UGC Stories list loading failure";
const std::string kUGCDecoding = "Stories UGC list decoding failure";
const std::string kOnbLoading = "Onboarding stories list loading failure";
const std::string kOnbDecoding = "Onboarding stories decoding failure";
const std::string kSingleLoading = "Single story loading failure";
const std::string kSingleDecoding = "Single story decoding failure";
const std::string kContentFailure = "Failed to get the content of the story";

// The favorites list tells the host before it posts.
Entries favoritesUndecodable() {
    // Compared with the list frame, event and notification trade places: the event and the log
    // record come in turn 1, the notification and the completion in turn 2. The turns are fixed
    // because this needs an answer to have arrived.
    return {at(1, storyEvent(kFavDecoding)), at(1, logged(F, kFavDecoding)), at(2, post("StoryFailure", kFavDecoding)),
            at(2, "done:task")};
}
// When loading fails, the completion comes in the handler's turn, ahead of the event. An
// undecodable onboarding answer follows the list frame instead, so the two cannot share one
// helper.
Entries onboardingLoading(int turn, const std::string& done) {
    return {at(turn, post("StoryFailure", kOnbLoading)), at(turn, logged(O, kOnbLoading)), at(turn, "done:" + done),
            at(turn + 1, storyEvent(kOnbLoading))};
}
// Ordered like the onboarding case, with the text and signature of the single story.
Entries singleLoading(int turn, const std::string& done) {
    return {at(turn, post("StoryFailure", kSingleLoading)), at(turn, logged(S, kSingleLoading)),
            at(turn, "done:" + done), at(turn + 1, storyEvent(kSingleLoading))};
}
// Uses the notification of the current story instead of the one for lists, and unlike the failed
// changes it leaves a log record.
Entries contentLoading(int turn, const std::string& done) {
    return {at(turn, post("CurrentStoryFailure", kContentFailure)), at(turn, logged(C, kContentFailure)),
            at(turn, "done:" + done), at(turn + 1, storyEvent(kContentFailure))};
}
// Same text as a failed load, but without the log record; that is the one difference between an
// answer that cannot be used and one that never came.
Entries contentUnusable() {
    return {at(1, post("CurrentStoryFailure", kContentFailure)), at(1, "done:task"), at(2, storyEvent(kContentFailure))};
}

const Entries kLikeDone{at(1, "post:storyUpdate id=7 like=1"), at(1, "done:ok")};
// A new favorite posts twice: the update of the story first, then the one for the favorites, which
// carries an object.
const Entries kFavoriteDone{at(1, "post:storyUpdate id=7"), at(1, "post:favoritesUpdate +object"), at(1, "done:ok")};
// Shared by the single removal and the removal of all, which leave the same trace when the one
// preview on hand is story 7.
const Entries kRemoveDone{at(1, "post:storyUpdate id=7 unfavoriteID=7"), at(1, "done:true")};

// A failed request's rows: the network client's log line of the dropped connection comes first.
Entries dropped(Entries entries) {
    // Works on its own copy, as the parameter is taken by value, so the shared expectations stay
    // unchanged.
    entries.insert(entries.begin(), kDroppedAnswerLog);
    return entries;
}

// The whole table: twelve operations in seven scenarios each, 84 rows. It is written out rather
// than computed, so an operation that departs from its neighbors is visible as a row of its own.
std::vector<Row> rows() {
    using Sc = Scenario;
    // Some rows break the pattern. A successful list of covers or user stories is heard in turn 2,
    // the other successes in turn 1. A single story with an empty body ends as `once` with just a
    // log record, no notification or event. Content requested offline completes in turn 0, ahead
    // of the notification. Likes, favorites and removals give the same entries for any delivered
    // answer, as their outcome does not depend on the body.
    return {
        {&kFeed, Sc::offline, offlineWithLog(F)},
        {&kFeed, Sc::noServiceKey, listFailure(0, F, kFeedLoading, "serviceKey")},
        {&kFeed, Sc::requestFailure, dropped(listFailure(1, F, kFeedLoading, "task"))},
        {&kFeed, Sc::notJSON, listFailure(1, F, kFeedDecoding, "task")},
        {&kFeed, Sc::unusable, listFailure(1, F, kFeedDecoding, "task")},
        {&kFeed, Sc::emptyBody, listFailure(1, F, kFeedDecoding, "task")},
        {&kFeed, Sc::success, {at(1, "done:ok")}},  // decoded where it arrived: the main queue gets the result

        {&kFavorites, Sc::offline, offlineWithLog(F)},
        {&kFavorites, Sc::noServiceKey, listFailure(0, F, kFavLoading, "serviceKey")},
        {&kFavorites, Sc::requestFailure, dropped(listFailure(1, F, kFavLoading, "task"))},
        {&kFavorites, Sc::notJSON, favoritesUndecodable()},
        {&kFavorites, Sc::unusable, favoritesUndecodable()},
        {&kFavorites, Sc::emptyBody, favoritesUndecodable()},
        {&kFavorites, Sc::success, {at(1, "done:ok")}},  // decoded where it arrived: the main queue gets the result

        {&kCovers, Sc::offline, offlineQuiet("done:task")},
        {&kCovers, Sc::noServiceKey, {at(1, "done:serviceKey")}},
        {&kCovers, Sc::requestFailure, dropped({at(2, "done:task")})},
        {&kCovers, Sc::notJSON, {at(2, "done:task")}},
        {&kCovers, Sc::unusable, {at(2, "done:task")}},
        {&kCovers, Sc::emptyBody, {at(2, "done:task")}},
        {&kCovers, Sc::success, {at(2, "done:ok:1")}},

        {&kUGC, Sc::offline, offlineWithLog(U)},
        {&kUGC, Sc::noServiceKey, listFailure(0, U, kUGCLoading, "serviceKey")},
        {&kUGC, Sc::requestFailure, dropped(listFailure(1, U, kUGCLoading, "task"))},
        {&kUGC, Sc::notJSON, listFailure(1, U, kUGCDecoding, "task")},
        {&kUGC, Sc::unusable, listFailure(1, U, kUGCDecoding, "task")},
        {&kUGC, Sc::emptyBody, listFailure(1, U, kUGCDecoding, "task")},
        {&kUGC, Sc::success, {at(2, "done:ok")}},

        {&kOnboarding, Sc::offline, offlineWithLog(O)},
        {&kOnboarding, Sc::noServiceKey, onboardingLoading(0, "serviceKey")},
        {&kOnboarding, Sc::requestFailure, dropped(onboardingLoading(1, "task"))},
        {&kOnboarding, Sc::notJSON, listFailure(1, O, kOnbDecoding, "task")},
        {&kOnboarding, Sc::unusable, listFailure(1, O, kOnbDecoding, "task")},
        {&kOnboarding, Sc::emptyBody, listFailure(1, O, kOnbDecoding, "task")},
        {&kOnboarding, Sc::success, {at(1, "done:ok")}},

        {&kSingle, Sc::offline, offlineQuiet("done:task")},
        {&kSingle, Sc::noServiceKey, singleLoading(0, "serviceKey")},
        {&kSingle, Sc::requestFailure, dropped(singleLoading(1, "task"))},
        {&kSingle, Sc::notJSON, listFailure(1, S, kSingleDecoding, "task")},
        {&kSingle, Sc::unusable, listFailure(1, S, kSingleDecoding, "task")},
        {&kSingle, Sc::emptyBody, {at(1, logged(S, "Data is empty")), at(1, "done:once")}},
        {&kSingle, Sc::success, {at(1, "done:ok")}},

        {&kCurrent, Sc::offline,
         {at(0, "done:task"), at(0, kOfflinePost), at(0, logged(C, "No internet connection")), at(1, kOfflineEvent)}},
        {&kCurrent, Sc::noServiceKey, contentLoading(0, "serviceKey")},
        {&kCurrent, Sc::requestFailure, dropped(contentLoading(1, "task"))},
        {&kCurrent, Sc::notJSON, contentUnusable()},
        {&kCurrent, Sc::unusable, contentUnusable()},
        {&kCurrent, Sc::emptyBody, contentUnusable()},
        {&kCurrent, Sc::success, {at(1, "done:ok")}},

        {&kLike, Sc::offline, offlineQuiet("done:task")},
        {&kLike, Sc::noServiceKey, changeFailure(0, "Failed to set like value", "done:serviceKey")},
        {&kLike, Sc::requestFailure, dropped(changeFailure(1, "Failed to set like value", "done:task"))},
        {&kLike, Sc::notJSON, kLikeDone},
        {&kLike, Sc::unusable, kLikeDone},
        {&kLike, Sc::emptyBody, kLikeDone},
        {&kLike, Sc::success, kLikeDone},

        {&kFavorite, Sc::offline, offlineQuiet("done:task")},
        {&kFavorite, Sc::noServiceKey, changeFailure(0, "Failed to set favorite value", "done:serviceKey")},
        {&kFavorite, Sc::requestFailure, dropped(changeFailure(1, "Failed to set favorite value", "done:task"))},
        {&kFavorite, Sc::notJSON, kFavoriteDone},
        {&kFavorite, Sc::unusable, kFavoriteDone},
        {&kFavorite, Sc::emptyBody, kFavoriteDone},
        {&kFavorite, Sc::success, kFavoriteDone},

        {&kRemove, Sc::offline, offlineQuiet("done:false")},
        {&kRemove, Sc::noServiceKey, changeFailure(0, "Failed to remove from favorites", "done:false")},
        {&kRemove, Sc::requestFailure, dropped(changeFailure(1, "Failed to remove from favorites", "done:false"))},
        {&kRemove, Sc::notJSON, kRemoveDone},
        {&kRemove, Sc::unusable, kRemoveDone},
        {&kRemove, Sc::emptyBody, kRemoveDone},
        {&kRemove, Sc::success, kRemoveDone},

        // No connection check: the request goes out and succeeds.
        {&kRemoveAll, Sc::offline, kRemoveDone},
        {&kRemoveAll, Sc::noServiceKey, changeFailure(0, "Failed to remove all favorites", "done:false")},
        {&kRemoveAll, Sc::requestFailure, dropped(changeFailure(1, "Failed to remove all favorites", "done:false"))},
        {&kRemoveAll, Sc::notJSON, kRemoveDone},
        {&kRemoveAll, Sc::unusable, kRemoveDone},
        {&kRemoveAll, Sc::emptyBody, kRemoveDone},
        {&kRemoveAll, Sc::success, kRemoveDone},

        {&kShare, Sc::offline, offlineQuiet("done:task")},
        {&kShare, Sc::noServiceKey, changeFailure(0, "Failed to get the content for sharing", "done:serviceKey")},
        {&kShare, Sc::requestFailure, dropped(changeFailure(1, "Failed to get the content for sharing", "done:task"))},
        {&kShare, Sc::notJSON, {at(1, "done:ok")}},
        {&kShare, Sc::unusable, {at(1, "done:ok")}},
        {&kShare, Sc::emptyBody, {at(1, "done:ok")}},
        {&kShare, Sc::success, {at(1, "done:ok:object")}},
    };
}

// Joins the service fixture, which provides the backend and the journal, with the row each test
// instance reads through GetParam.
class StoryServiceOrder : public StoryServiceTest, public ::testing::WithParamInterface<Row> {};

TEST_P(StoryServiceOrder, NotificationLogEventAndCompletionByTurn) {
    const Row& row = GetParam();
    const Operation& operation = *row.operation;
    // The session starts while all is in order; the scenario then takes away the connection or the
    // key. The other way round, the start itself would run into the trouble.
    startWithSession();
    // One preview on hand, so that removals have something to remove.
    setPreviews({preview("7")});

    // Says whether a request is expected to reach the backend. It steers both the run and the
    // count of requests at the end, and only the two scenarios without an answer change it.
    bool answered = true;
    switch (row.scenario) {
    case Scenario::offline:
        goOffline();
        // Of the operations here, only the removal of all favorites goes out offline, so it alone
        // still expects an answer.
        answered = !operation.checksConnection;
        // Routed for the operations that refuse as well, so their count of zero comes from the
        // refusal and not from a lacking route.
        backend().route(operation.method, operation.path, BackendAnswer::jsonText(operation.good));
        break;
    case Scenario::noServiceKey:
        // No route is needed: every operation gives up before sending when the key is absent.
        dropServiceKey();
        answered = false;
        break;
    // The request does reach the backend, which then drops the connection. It therefore counts as
    // sent although no answer comes back.
    case Scenario::requestFailure: backend().route(operation.method, operation.path, BackendAnswer::dropped()); break;
    case Scenario::notJSON:
        backend().route(operation.method, operation.path, BackendAnswer::text("<html>not json</html>"));
        break;
    case Scenario::unusable:
        backend().route(operation.method, operation.path, BackendAnswer::jsonText(operation.unusable));
        break;
    // Status 200 without a body, so the request succeeds and the trouble, if any, starts with
    // decoding.
    case Scenario::emptyBody: backend().route(operation.method, operation.path, BackendAnswer::empty(200)); break;
    case Scenario::success:
        backend().route(operation.method, operation.path, BackendAnswer::jsonText(operation.good));
        break;
    }

    runScenario([&] { operation.call(journal); }, answered);

    // An exact comparison in order: an additional entry, a missing one or a change of turn each
    // fail the row.
    EXPECT_EQ(withoutTransportWords(journal.entries()), row.expected);
    const auto sent = backend().requests(operation.method, operation.path).size();
    if (answered) {
        // At least one, so the row does not fix how often a request may be tried.
        EXPECT_GE(sent, 1u);
    } else {
        // Catches a request that went out although the operation had already reported its failure,
        // which the journal alone would not show.
        EXPECT_EQ(sent, 0u) << "nothing may be sent";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, StoryServiceOrder, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Gives names like "feed_offline", by which a single row can be
                             // picked with a test filter. GoogleTest requires them to be unique,
                             // so each pair of operation and scenario may appear only once in the
                             // table.
                             return std::string(info.param.operation->name) + "_" +
                                    scenarioName(info.param.scenario);
                         });

} // namespace
} // namespace kestrevane::testing
