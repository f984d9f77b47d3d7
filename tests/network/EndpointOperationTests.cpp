// The endpoint operations as the backend sees them: one table over every operation (method,
// path and query, JSON body, timing, test key, headers), then the completion rules they
// share: exactly once whatever the answer, at once without a service key, data uploads that
// cannot be written, and reading-statistics batches that fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/network/OperationTestSupport.h"

namespace kestrevane::testing {
namespace {

using JSON = nlohmann::ordered_json;
using Call = std::function<void(NetworkService&, NetworkService::Completion)>;

// The query shared by the four content operations (story, user story, message, banner). The commas
// inside a value are escaped as %2C and the parameters stand in alphabetical order, because
// targets are compared as text.
constexpr const char* kContentQuery =
    "expand=layout%2Cscript%2Cslides%2Chide_timeline&fields=layout%2Cscript%2Cslides%2Chide_timeline%2Ctags&"
    "format=json&src_list=1";

// One row of the operation table: how to make the call, and what the backend and the event log
// must then show.
struct OperationCase {
    const char* name;
    // Gets the service and the completion as arguments, so a row can be built before the test has
    // a recorder for it. The data uploads ignore the second argument.
    Call call;
    const char* method;
    // Path and query exactly as sent. The order of the parameters and their escaping are part of
    // the expectation.
    std::string target;
    /// The JSON body; nothing for a request without one.
    std::optional<std::string> body;
    /// The timing kind the operation starts and ends; nothing for an untimed one.
    std::optional<int> timing;
    /// False for the data uploads, which take no completion.
    bool completes = true;
};

// The statistics and upload-server operations report through completions of their own; the
// table hears of them as a plain result.
NetworkService::StatisticCompletion asResult(NetworkService::Completion complete) {
    // The rows are dropped, and a failure becomes a plain task error, so the table can check that
    // the operation ended but not which rows came back. FailedStatisticsBatchesComeBackToTheCaller
    // covers the rows.
    return [complete](bool success, NetworkService::StatisticRows) {
        complete(success ? NetworkResult::success({}) : NetworkResult::failure(NetworkError::task()));
    };
}
// Drops the text of a success and passes a failure's error on unchanged.
NetworkService::TextCompletion textAsResult(NetworkService::Completion complete) {
    return [complete](Result<std::string, NetworkError> result) {
        complete(result.isSuccess() ? NetworkResult::success({}) : NetworkResult::failure(result.error()));
    };
}

// The targets and bodies hold only under the settings of EveryOperationSendsItsRequest: test key
// "tk-1", option pos = "top" and demo mode on. Lists are joined by commas, so the tags a and b
// become "a%2Cb", and options[pos] becomes "options%5Bpos%5D". The user story filter keeps the
// order of its JSON, status before mine, and writes true as 1. The favorites list leaves out both
// the feed id and the tags it is given.
std::vector<OperationCase> operationCases() {
    using N = NetworkService;
    using K = TimingKind;
    // The rows that use this list capture it by copy, as their calls run after this function has
    // returned.
    const std::vector<std::string> none;
    return {
        {"feed", [](N& n, auto c) { n.getFeed("main", {"a", "b"}, false, c); }, "GET",
         "/v2/feed/main?format=json&options%5Bpos%5D=top&tags=a%2Cb&test=tk-1", {}, K::apiStoryList},
        {"feed without id", [none](N& n, auto c) { n.getFeed("", none, false, c); }, "GET",
         "/v2/feed/default?format=json&options%5Bpos%5D=top&test=tk-1", {}, K::apiStoryList},
        {"favorites list", [](N& n, auto c) { n.getFeed("main", {"a"}, true, c); }, "GET",
         "/v2/story?favorite=1&format=json&test=tk-1", {}, K::apiFavoriteList},
        {"favorite covers", [](N& n, auto c) { n.getFavoriteCovers(c); }, "GET",
         "/v2/story?favorite=1&fields=id%2Cimage%2Cbackground_color&format=json", {}, K::apiFavoriteItem},
        {"story content", [](N& n, auto c) { n.getStoryContent("42", StoryType::story, c); }, "GET",
         std::string("/v2/story/42?") + kContentQuery, {}, K::apiStory},
        {"user story content", [](N& n, auto c) { n.getStoryContent("42", StoryType::storyUGC, c); }, "GET",
         std::string("/v2/ugc/story/42?") + kContentQuery, {}, K::apiStory},
        {"message content", [](N& n, auto c) { n.getStoryContent("m-7", StoryType::iam, c); }, "GET",
         std::string("/v2/inappmessaging/message/m-7?") + kContentQuery, {}, K::apiStory},
        {"banner content", [](N& n, auto c) { n.getStoryContent("b-3", StoryType::banner, c); }, "GET",
         std::string("/v2/banner/b-3?") + kContentQuery, {}, K::apiStory},
        {"single story", [](N& n, auto c) { n.getSingleStoryScript("42", false, c); }, "GET",
         "/v2/story/42?expand=script&format=json&test=tk-1", {}, K::apiStory},
        {"single story once", [](N& n, auto c) { n.getSingleStoryScript("42", true, c); }, "GET",
         "/v2/story/42?expand=script&format=json&once=1&test=tk-1", {}, K::apiStory},
        {"onboarding defaults", [none](N& n, auto c) { n.getOnboardingFeed("", 0, none, c); }, "GET",
         "/v2/feed/onboarding/onboarding?format=json&options%5Bpos%5D=top&test=tk-1", {}, K::apiOnboarding},
        {"onboarding", [](N& n, auto c) { n.getOnboardingFeed("welcome", 5, {"x"}, c); }, "GET",
         "/v2/feed/welcome/onboarding?format=json&limit=5&options%5Bpos%5D=top&tags=x&test=tk-1", {},
         K::apiOnboarding},
        {"user stories", [](N& n, auto c) { n.getUGCFeed(std::nullopt, c); }, "GET", "/v2/ugc/feed", {}, {}},
        {"user stories filtered",
         [](N& n, auto c) { n.getUGCFeed(JSON{{"status", "published"}, {"mine", true}}, c); }, "GET",
         "/v2/ugc/feed?f%5Bstatus%5D=published&f%5Bmine%5D=1&format=json", {}, {}},
        {"editor config", [](N& n, auto c) { n.getEditorConfig(c); }, "GET", "/v2/ugc/editor-config", {}, {}},
        {"like", [](N& n, auto c) { n.setLike("42", -1, c); }, "POST", "/v2/story-like/42?format=json",
         R"({"value":-1})", K::apiLike},
        {"favorite on", [](N& n, auto c) { n.setFavorite("42", true, c); }, "POST",
         "/v2/story-favorite/42?format=json", R"({"value":true})", K::apiFavorite},
        {"favorite off", [](N& n, auto c) { n.setFavorite("42", false, c); }, "DELETE",
         "/v2/story-favorite/42?format=json", R"({"value":false})", K::apiFavorite},
        {"remove favorite", [](N& n, auto c) { n.removeFavorite("42", c); }, "DELETE",
         "/v2/story-favorite/42?format=json", R"({"value":false})", K::apiFavorite},
        {"remove all favorites", [](N& n, auto c) { n.removeAllFavorites(c); }, "DELETE", "/v2/story-favorite", {},
         K::apiFavoriteRemoveAll},
        {"share", [](N& n, auto c) { n.getShareContent("42", c); }, "GET", "/v2/story-share/42?format=json", {}, {}},
        {"story data", [](N& n, auto) { n.putStoryData(JSON{{"score", 3}, {"name", "a\"b"}}, "42"); }, "PUT",
         "/v2/story-data/42?format=json", R"({"data":"{\"score\":3,\"name\":\"a\\\"b\"}"})", {}, false},
        {"messages", [](N& n, auto c) { n.getInAppMessages(std::nullopt, {"t1", "t2"}, c); }, "GET",
         "/v2/inappmessaging?expand=layout%2Cscript%2Cmessages.slides&format=json&options%5Bpos%5D=top&src_list=1&"
         "tags=t1%2Ct2",
         {}, {}},
        {"messages by id", [none](N& n, auto c) { n.getInAppMessages(std::vector<std::string>{"m1", "m2"}, none, c); },
         "GET",
         "/v2/inappmessaging?expand=layout%2Cscript%2Cmessages.slides&format=json&id=m1%2Cm2&options%5Bpos%5D=top&"
         "src_list=1",
         {}, {}},
        {"one message", [](N& n, auto c) { n.getInAppMessage("m1", c); }, "GET",
         "/v2/inappmessaging/message/m1?expand=layout%2Cscript%2Cslides&format=json&src_list=1", {}, {}},
        {"message limits", [](N& n, auto c) { n.getInAppMessageLimit({"m1", "m2"}, c); }, "GET",
         "/v2/inappmessaging/message-limit?expand=canOpen%2Cexpire%2CmessageId&format=json&id=m1%2Cm2&test=tk-1", {},
         {}},
        {"message data", [](N& n, auto) { n.putInAppMessageData(JSON{{"k", 1}}, "m1"); }, "PUT",
         "/v2/inappmessaging/message/m1/data?format=json", R"({"data":"{\"k\":1}"})", {}, false},
        {"banner place", [](N& n, auto c) { n.getBannerPlace("top", {"t"}, c); }, "GET",
         "/v2/banner/place/top?expand=layout%2Cscript%2Cbanners.slides%2Cbanners.layout&format=json&"
         "options%5Bpos%5D=top&src_list=1&tags=t",
         {}, {}},
        {"banner data", [](N& n, auto) { n.putBannerData(JSON{{"k", true}}, "b1"); }, "PUT",
         "/v2/inappmessaging/banner/b1/data?format=json", R"({"data":"{\"k\":true}"})", {}, false},
        {"game launch", [](N& n, auto c) { n.launchGame("g1", c); }, "POST", "/v2/game/g1/launch?format=json",
         R"({"demoMode":true})", K::apiStory},
        {"game data", [](N& n, auto) { n.putGameData(JSON{{"level", 2}}, "g1"); }, "PUT",
         "/v2/game/g1/instance-user-data?format=json", R"({"data":"{\"level\":2}"})", {}, false},
        {"game log", [](N& n, auto c) { n.sendGameLog("inst-1", JSON{{"type", "info"}, {"message", "hi"}}, c); },
         "POST", "/v2/game/inst-1/logger?format=json", R"({"type":"info","message":"hi"})", K::gameLogger},
        {"game preload", [](N& n, auto c) { n.preloadGames(c); }, "GET", "/v2/game/preload?format=json&hasFeatureWebp=1",
         {}, {}},
        {"statistics update", [](N& n, auto c) { n.sendStatisticV1({{1, 2}, {3}}, false, asResult(c)); }, "POST",
         "/v2/session/update", R"({"data":[[1,2],[3]]})", K::apiSessionUpdate},
        {"statistics close", [](N& n, auto c) { n.sendStatisticV1({{4}}, true, asResult(c)); }, "POST",
         "/v2/session/close", R"({"data":[[4]]})", K::apiSessionClose},
        {"upload server", [](N& n, auto c) { n.getUploadServerEndpoint(textAsResult(c)); }, "GET",
         "/v2/ugc/upload-server", {}, K::editorGetUploadServer},
    };
}

class EndpointOperationTest : public OperationTest {};

TEST_F(EndpointOperationTest, EveryOperationSendsItsRequest) {
    backend.route("*", RouteMatch::prefix("/v2/"), BackendAnswer::jsonText(R"({"ok":true})"));
    // The upload server operation completes with a text, so it gets an answer with a url in place
    // of the general one. A route added later for a path takes precedence over an earlier match.
    backend.route("GET", "/v2/ugc/upload-server", BackendAnswer::jsonText(R"({"url":"https://upload.example/"})"));
    startWithSession();
    // The table's expected targets and bodies contain these three settings, so they are made
    // before the first call.
    network().setTestKey("tk-1");
    entry().setOptions({{"pos", "top"}});
    entry().demoMode = true;

    for (const auto& c : operationCases()) {
        SCOPED_TRACE(c.name);
        // Drops the requests made so far, including those of the session's start, so that the
        // count of 1 awaited below is the operation's own request.
        backend.clearRequests();
        events.clear();
        std::atomic<int> calls{0};
        c.call(network(), recorder(c.name, &calls));
        // Three things must hold: the request has arrived, the completion has run if there is one,
        // and the queue is empty. A data upload has no completion, so the queue is the only sign
        // that it is over; without that check its end could fall into the next case.
        ASSERT_TRUE(waitFor([&] {
            return backend.requestCount() == 1 && (!c.completes || calls == 1) && network().queuedTaskCount() == 0;
        }));

        const auto sent = *backend.lastRequest();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target(), c.target);
        if (c.body) {
            // Both sides are parsed, so spacing in the body does not matter. The data uploads
            // carry their JSON as a string within JSON, and that inner text is compared character
            // by character: score before name, with the quote in a"b escaped twice.
            EXPECT_EQ(kestrevane::platform::JSONReader::parse(sent.body), kestrevane::platform::JSONReader::parse(*c.body));
        } else {
            EXPECT_EQ(sent.body, "");
        }
        // Every queued request carries the library's identity and the session.
        EXPECT_EQ(sent.header("Auth-Session-Id"), "sess-ops");
        EXPECT_EQ(sent.header("X-User-id"), "user-1");
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + serviceKey());

        std::vector<std::string> expected;
        // The key given out at the start comes back at the end. For the feed, kind 3, the two
        // entries are "timing:start:3" and "timing:end:key-3:3". An untimed operation must log
        // neither.
        if (c.timing) {
            const std::string kind = std::to_string(*c.timing);
            expected = {"timing:start:" + kind, "timing:end:key-" + kind + ":" + kind};
        }
        // The completion is expected last: a timing has already ended when the caller hears of the
        // result.
        if (c.completes) expected.push_back(std::string("done:") + c.name + ":ok");
        EXPECT_EQ(timeline(), expected);
        EXPECT_EQ(calls, c.completes ? 1 : 0);
    }
}

// The counterpart of the table: no test key and no options are set, and the empty tag list leaves
// its parameter out altogether instead of sending an empty one.
TEST_F(EndpointOperationTest, WithoutTestKeyOrPositionNeitherIsSent) {
    backend.route("*", RouteMatch::prefix("/v2/"), BackendAnswer::jsonText("{}"));
    startWithSession();
    std::atomic<int> calls{0};
    network().getFeed("main", {}, false, recorder("feed", &calls));
    network().getInAppMessageLimit({"m1"}, recorder("limits", &calls));
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Reading the requests by index relies on the queue sending them in the order of the calls.
    EXPECT_EQ(requests[0].target(), "/v2/feed/main?format=json");
    EXPECT_EQ(requests[1].target(), "/v2/inappmessaging/message-limit?expand=canOpen%2Cexpire%2CmessageId&format=json&id=m1");
}

TEST_F(EndpointOperationTest, PreloadAndStatisticsCloseGoWithoutASession) {
    backend.route("*", RouteMatch::prefix("/v2/"), BackendAnswer::jsonText("[]"));
    // Uses start, not startWithSession, so there is no open session and either operation would
    // have to wait if it needed one.
    start(user("user-1"));
    std::atomic<int> calls{0};
    network().preloadGames(recorder("preload", &calls));
    network().sendStatisticV1({{1}}, true, [&](bool, NetworkService::StatisticRows) { ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    // Gives a session opening the time to show up before the requests are counted.
    advance(1);
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u) << "no session is opened for them";
    EXPECT_EQ(requests[0].path, "/v2/game/preload");
    EXPECT_EQ(requests[1].path, "/v2/session/close");
    for (const auto& sent : requests) {
        // The session header is absent, not empty, while the user is still named.
        EXPECT_EQ(sent.header("Auth-Session-Id"), std::nullopt) << sent.path;
        EXPECT_EQ(sent.header("X-User-id"), "user-1") << sent.path;
    }
}

TEST_F(EndpointOperationTest, ASecondSessionOpeningIsRefusedAndToldOnce) {
    // The answer never comes, so the first opening stays under way for the whole test.
    backend.route("POST", "/v2/session/open", BackendAnswer::hanging());
    start(user("user-1"));
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    network().request(NetworkServiceMethod::post, NetworkServiceAPI::sessionOpen, RequestParameters{},
                      JSON{{"user_id", "user-1"}}, recorder("first", &first));
    // The second opening is made only after the first has reached the backend, so it meets one
    // that is truly in flight.
    ASSERT_TRUE(backend.waitForRequests(1));
    network().request(NetworkServiceMethod::post, NetworkServiceAPI::sessionOpen, RequestParameters{},
                      JSON{{"user_id", "user-1"}}, recorder("second", &second));
    ASSERT_TRUE(waitFor([&] { return second > 0; }));
    // Runs whatever is still waiting on the main queue, so that a repeated refusal would be
    // counted by the checks below.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(events.count("done:second:task"), 1u);
    // The one task left is the first opening: the refused one did not stay in the queue, and it
    // was never sent.
    EXPECT_EQ(network().queuedTaskCount(), 1u);
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(EndpointOperationTest, EveryRequestCompletesOnceWhateverTheAnswer) {
    struct AnswerCase {
        const char* name;
        BackendAnswer answer;
        // The last part of the recorder's "done" entry: "ok", or the kind of the error. The
        // refused, missing, failing and dropped answers all reach the caller as "task".
        std::string outcome;
    };
    const std::vector<AnswerCase> cases = {
        {"ok", BackendAnswer::jsonText("[]"), "ok"},
        {"server error", BackendAnswer::jsonText(R"({"error":"boom"})", 500), "task"},
        {"not found", BackendAnswer::empty(404), "task"},
        {"access refused", BackendAnswer::empty(401), "task"},
        {"connection dropped", BackendAnswer::dropped(), "task"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of these steps matters. The old answer goes before the new one is set, the
        // reset keeps the last case's state out of this one, and the events are cleared after the
        // session's start so that the timeline holds the feed's entries alone.
        backend.clearRoutes();
        backend.route("GET", "/v2/feed/main", c.answer);
        NetworkServiceTestAccess::reset(network());
        startWithSession();
        events.clear();

        std::atomic<int> calls{0};
        network().getFeed("main", {}, false, recorder("feed", &calls));
        // Waits for any call, not for exactly one. A second call then fails the check below
        // instead of making this wait run out.
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
        // Nothing else arrives later: no retry is due for these answers and none is delivered.
        platform::MainQueue::shared().runUntilIdle();
        // Moves time well past the answer, so that a delayed retry or a late second completion
        // would show in the count and the timeline.
        advance(30);
        EXPECT_EQ(calls, 1);
        // The timing is closed once for failures too, and before the completion runs.
        EXPECT_EQ(timeline(), (std::vector<std::string>{"timing:start:3", "timing:end:key-3:3", "done:feed:" + c.outcome}));
    }
}

// The service is never started here, so it has no key. Nothing waits between a call and its
// checks, so a completion that came later through the main queue would fail them.
TEST_F(EndpointOperationTest, WithoutServiceKeyTheCompletionRunsBeforeTheCallReturns) {
    std::atomic<int> calls{0};
    network().getSingleStoryScript("42", false, recorder("story", &calls));
    EXPECT_EQ(timeline(), (std::vector<std::string>{"timing:start:4", "timing:end:key-4:4", "done:story:serviceKey"}));

    // Stays empty until the completion runs, so the check right after the call proves that it ran
    // inside the call.
    std::optional<std::pair<bool, NetworkService::StatisticRows>> statistics;
    network().sendStatisticV1({{7, 8}}, false, [&](bool success, NetworkService::StatisticRows rows) {
        statistics.emplace(success, std::move(rows));
    });
    ASSERT_TRUE(statistics);
    EXPECT_FALSE(statistics->first);
    // The rows come back unchanged, so the caller can keep them for another attempt.
    EXPECT_EQ(statistics->second, (NetworkService::StatisticRows{{7, 8}}));

    // An upload has no completion to report through. The empty queue and the missing CreateRequest
    // notification are the signs that it was dropped.
    network().putStoryData(JSON{{"a", 1}}, "42");
    EXPECT_EQ(network().queuedTaskCount(), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(events.count("post:CreateRequest"), 0u);

    // An empty key is a key: the request is queued (and waits for a session).
    network().setServiceKey("");
    network().getEditorConfig(recorder("config", &calls));
    EXPECT_EQ(network().queuedTaskCount(), 1u);
    // Still 1, from the story at the top: the config request is queued, so its completion has not
    // run.
    EXPECT_EQ(calls, 1);
}

// The uploads give the caller no result, so the refusal is seen only in the queue: nothing is
// added, and there is nothing to perform. The check has to come before the writing, because
// nlohmann's default output turns a number that is not finite into null and throws on text that is
// not UTF-8.
TEST_F(EndpointOperationTest, DataThatCannotBeWrittenAsJSONIsNotSent) {
    startWithSession();
    // The byte ff occurs nowhere in UTF-8, and c3 opens a two-byte character whose second byte is
    // missing. The last case is valid JSON but has an array at the top, where the uploads take a
    // map.
    const std::vector<std::pair<const char*, JSON>> cases = {
        {"not a number", JSON{{"x", std::numeric_limits<double>::quiet_NaN()}}},
        {"infinite, nested", JSON{{"x", JSON::array({1, std::numeric_limits<double>::infinity()})}}},
        {"text that is not UTF-8", JSON{{"x", std::string("a\xff")}}},
        {"key that is not UTF-8", JSON{{std::string("\xc3"), 1}}},
        {"not a map", JSON::array({1, 2})},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        network().putGameData(data, "g1");
        network().putStoryData(data, "42");
        EXPECT_EQ(network().queuedTaskCount(), 0u);
        // False means there was no task to run, which confirms that neither upload left one
        // behind.
        EXPECT_FALSE(network().performTask());
    }
}

TEST_F(EndpointOperationTest, FailedStatisticsBatchesComeBackToTheCaller) {
    startWithSession();
    // Counts its calls as well as keeping the last answer, so that a batch reported twice is
    // noticed.
    struct Outcome {
        bool success = false;
        NetworkService::StatisticRows rows;
        int calls = 0;
    };
    auto send = [&](bool close) {
        // Shared with the completion, so an answer that comes after send has returned still writes
        // to live memory.
        auto outcome = std::make_shared<Outcome>();
        network().sendStatisticV1({{1, 2, 3}, {4}}, close, [outcome](bool success, NetworkService::StatisticRows rows) {
            outcome->success = success;
            outcome->rows = std::move(rows);
            ++outcome->calls;
        });
        // Waits for the first call only; the tests of a failed batch then check that the count is
        // exactly 1.
        EXPECT_TRUE(waitFor([&] { return outcome->calls > 0; }));
        return outcome;
    };

    // The two operations fail with different statuses, 500 and 503, and must give the same
    // outcome.
    backend.route("POST", "/v2/session/update", BackendAnswer::empty(500));
    backend.route("POST", "/v2/session/close", BackendAnswer::empty(503));
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "update");
        auto outcome = send(close);
        EXPECT_FALSE(outcome->success);
        // A failed close keeps its rows for the next session as a failed update does.
        EXPECT_EQ(outcome->rows, (NetworkService::StatisticRows{{1, 2, 3}, {4}}));
        EXPECT_EQ(outcome->calls, 1);
    }

    // Added after the failing route for the same path and used in its place.
    backend.route("POST", "/v2/session/update", BackendAnswer::jsonText("{}"));
    auto delivered = send(false);
    EXPECT_TRUE(delivered->success);
    // A delivered batch hands back no rows, so a caller that keeps whatever is returned does not
    // send them twice.
    EXPECT_TRUE(delivered->rows.empty());
}

} // namespace
} // namespace kestrevane::testing
