// The local backend's scripting and recording, seen through a real URL session.
#include <gtest/gtest.h>

#include <mutex>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "testing/LocalBackend.h"

namespace kestrevane::platform {
namespace {

using testing::BackendAnswer;
using testing::LocalBackend;
using testing::RouteMatch;

class LocalBackendTest : public ::testing::Test {
protected:
    // Status and body of one GET, waited for while pumping the main queue.
    std::pair<int, std::string> get(std::string_view path, std::string method = "GET") {
        // The completion and the waiting thread share this through a shared pointer, so a
        // completion that comes after the wait has given up still writes to live memory.
        struct Result {
            std::mutex mutex;
            bool done = false;
            // This stays at -1 when no response arrives, a value that no HTTP status can be
            // mistaken for.
            int status = -1;
            std::string body;
        };
        auto result = std::make_shared<Result>();
        URLRequest request(backend.url(path));
        request.httpMethod = std::move(method);
        session->dataTask(request, [result](std::optional<Data> data, std::optional<HTTPURLResponse> response,
                                            std::optional<URLError>) {
                   std::lock_guard lock(result->mutex);
                   result->done = true;
                   if (response) result->status = response->statusCode;
                   if (data) result->body = stringFromData(*data);
               })->resume();
        // A wait that runs out is not reported here; it reaches the test as the status -1 and
        // fails the comparison there.
        MainQueue::shared().waitPumping(
            [&] {
                std::lock_guard lock(result->mutex);
                return result->done;
            },
            10);
        // The lock is taken again because after a wait that ran out the completion may still be
        // writing.
        std::lock_guard lock(result->mutex);
        return {result->status, result->body};
    }

    // The backend must be declared before the session, whose initialiser asks it for a
    // configuration. Members are destroyed in reverse, so the session's pointer is released while
    // the backend still exists.
    LocalBackend backend;
    std::shared_ptr<URLSession> session = URLSession::make(backend.sessionConfiguration());
};

// The routes are added from the broadest to the narrowest, so each later one can take over part of
// what an earlier one answers.
TEST_F(LocalBackendTest, MatchesRoutesNewestFirstByMethodAndPath) {
    backend.route("GET", RouteMatch::prefix("/v2/story/"), BackendAnswer::text("prefix"));
    backend.route("GET", RouteMatch::regex("/v2/story/[0-9]+"), BackendAnswer::text("regex"));
    backend.route("GET", "/v2/story/42", BackendAnswer::text("exact"));
    backend.route("POST", "/v2/story/7", BackendAnswer::text("post"));

    // All three GET routes match this path, and the one added last answers.
    EXPECT_EQ(get("/v2/story/42"), std::make_pair(200, std::string("exact")));
    // The newer POST route has this very path but is passed over for its method, and the regex is
    // newer than the prefix.
    EXPECT_EQ(get("/v2/story/7"), std::make_pair(200, std::string("regex")));
    // The regex has to match the whole path. If a partial match were enough, it would find
    // "/v2/story/7" here and answer before the prefix.
    EXPECT_EQ(get("/v2/story/7/x"), std::make_pair(200, std::string("prefix")));
    EXPECT_EQ(get("/v2/story/7", "POST"), std::make_pair(200, std::string("post")));
    EXPECT_EQ(get("/v2/other").first, 404);
}

// Each request uses up one answer until the last is reached, so the third and the fourth request
// get the same text.
TEST_F(LocalBackendTest, AnswersASequenceThenRepeatsTheLast) {
    backend.route("GET", "/seq", std::vector<BackendAnswer>{BackendAnswer::empty(429), BackendAnswer::empty(424),
                                                            BackendAnswer::text("finally")});
    EXPECT_EQ(get("/seq").first, 429);
    EXPECT_EQ(get("/seq").first, 424);
    EXPECT_EQ(get("/seq"), std::make_pair(200, std::string("finally")));
    EXPECT_EQ(get("/seq"), std::make_pair(200, std::string("finally")));
}

TEST_F(LocalBackendTest, HandlersSeeTheRecordedRequest) {
    // The star takes any method, which is why the GET and the DELETE below both reach this
    // handler.
    backend.route("*", RouteMatch::prefix("/echo"), [](const testing::RecordedRequest& request) {
        return BackendAnswer::text(request.method + " " + request.target() + " " +
                                   request.queryValue("name").value_or("-"));
    });
    // The target keeps the query as it was sent, percent signs included, while the query value is
    // decoded: %C3%BC becomes the two bytes of one UTF-8 letter. The bare "x" has no value and
    // does not disturb the lookup.
    EXPECT_EQ(get("/echo/a?name=J%C3%BCrg&x").second, "GET /echo/a?name=J%C3%BCrg&x J\xC3\xBCrg");
    // The prefix also matches a path equal to it, and a missing query value falls back to the
    // dash.
    EXPECT_EQ(get("/echo", "DELETE").second, "DELETE /echo -");
}

TEST_F(LocalBackendTest, RecordsEveryRequestAndWaitsForThem) {
    backend.route("GET", RouteMatch::prefix("/"), BackendAnswer::text("ok"));
    for (int i = 0; i < 3; ++i) {
        // The three requests are started without waiting for one another, so the test counts them
        // and does not rely on their order.
        session->dataTask(backend.url("/r/" + std::to_string(i)), nullptr)->resume();
    }
    // Starting a task does not mean that its request has arrived, so the records can be counted
    // only after this wait.
    ASSERT_TRUE(backend.waitForRequests(3));
    EXPECT_EQ(backend.requests("GET", RouteMatch::prefix("/r/")).size(), 3u);
    EXPECT_EQ(backend.requests("POST", RouteMatch::prefix("/r/")).size(), 0u);
    backend.clearRequests();
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_FALSE(backend.lastRequest().has_value());
}

// One connection carries any number of requests; one the server could not read (an unknown
// method) is answered 400 and ends its connection, so that its unread rest never becomes the
// next request.
TEST_F(LocalBackendTest, ConnectionsLastForManyRequestsUnlessARequestCannotBeRead) {
    backend.route("GET", "/r", BackendAnswer::text("ok"));
    // Each request is finished before the next begins, so a single connection can serve all
    // twelve.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(get("/r"), std::make_pair(200, std::string("ok"))) << i;
    EXPECT_EQ(backend.connectionCounts().connections, 1u);

    // HTTP methods are case-sensitive, so the lower-case "get" is the unknown one.
    EXPECT_EQ(get("/r", "get").first, 400);
    EXPECT_EQ(get("/r"), std::make_pair(200, std::string("ok")));
    const auto counts = backend.connectionCounts();
    // The first connection carried the twelve requests and the refused one; the request after the
    // refusal had to open the second.
    EXPECT_EQ(counts.connections, 2u);
    EXPECT_EQ(counts.handshakes, 2u);
    // Twelve requests and the one after the refusal make 13, so the request that could not be read
    // is not recorded.
    EXPECT_EQ(backend.requestCount(), 13u);
}

TEST_F(LocalBackendTest, StopEndsHangingAnswersAndIsIdempotent) {
    backend.route("GET", "/hang", BackendAnswer::hanging());
    // The flag is atomic and shared because the completion may run on another thread and keeps its
    // own hold on it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    session->dataTask(backend.url("/hang"), [done](auto, auto, auto) { *done = true; })->resume();
    // The request has to be waiting at the backend before the stop, or there would be no hanging
    // answer to end.
    ASSERT_TRUE(backend.waitForRequests(1));
    backend.stop();
    backend.stop();
    // Only the fact that the completion runs is checked, whatever result it is given.
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return done->load(); }, 10));
}

} // namespace
} // namespace kestrevane::platform
