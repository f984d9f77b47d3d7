// Every failure the host hears of from a request keeps the leading text it always had and
// names after it what the server answered or what the transport met: one table of failures (a
// status, 429 after its retries, a time-out, a dropped connection) through the main roads of
// the library (a story list, a single story, the message list, a banner place), against the
// local backend. Each road's host event and notification, and its caller's error, carry the
// same cause; a status also reaches the host as the request failure that names it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/banners/KSVBannersService.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/messages/IAMService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using RoadCall = std::function<void(std::function<void(std::optional<NetworkError>)>)>;

struct FailureRoad {
    const char* name;
    const char* path;
    /// The host event's kind (as the event log names it) and the notification it posts.
    const char* event;
    const char* notification;
    const char* leadingText;
    /// Starts the road; the callback gets the caller's error (nothing on success).
    RoadCall call;
};

template <class R>
std::optional<NetworkError> callerError(const R& result) {
    return result.isFailure() ? std::optional<NetworkError>(result.error()) : std::nullopt;
}

const std::vector<FailureRoad>& failureRoads() {
    static const std::vector<FailureRoad> all = {
        {"story list", "/v2/feed/main", "storyFailure", "StoryFailure", "Stories list loading failure",
         [](auto done) { StoryService::getStoriesWith("main", {}, false, [done](auto r) { done(callerError(r)); }); }},
        {"single story", "/v2/story/7", "storyFailure", "StoryFailure", "Single story loading failure",
         [](auto done) { StoryService::getSingle("7", false, [done](auto r) { done(callerError(r)); }); }},
        {"message list", "/v2/inappmessaging", "inAppMessageFailure", "InAppMessageFailure",
         "InAppMessages list loading failure",
         [](auto done) { IAMService().getMessages(std::nullopt, {}, [done](auto r) { done(callerError(r)); }); }},
        {"banner place", "/v2/banner/place/p1", "bannersFailure", NotificationNames::KSVBannersFailure,
         "Banners place loading failure",
         [](auto done) { KSVBannersService().loadPlace("p1", [done](auto r) { done(callerError(r)); }); }},
    };
    return all;
}

struct RequestFailureCase {
    const char* name;
    std::vector<BackendAnswer> answers;
    /// Virtual seconds between the answers (the client's retries).
    double retryDelay;
    /// The cause every report names: exactly, or (for a transport failure, whose own words
    /// are the transfer library's) as its start.
    std::string cause;
    bool exactCause;
    /// The status the caller's error and the request failures carry (none: a transport failure).
    std::optional<int> status;
    std::optional<platform::URLError::Code> transport;
};

std::vector<RequestFailureCase> requestFailureCases() {
    auto status = [](int code) { return BackendAnswer::empty(code); };
    return {
        {"404", {status(404)}, 0, "HTTP status 404", true, 404, std::nullopt},
        {"401", {status(401)}, 0, "HTTP status 401", true, 401, std::nullopt},
        {"429 after its retries", {status(429), status(429), status(429)}, 5.0, "HTTP status 429", true, 429,
         std::nullopt},
        {"500", {status(500)}, 0, "HTTP status 500", true, 500, std::nullopt},
        {"a time-out", {BackendAnswer::jsonText("{}").withDelay(2)}, 0, "time-out: ", false, std::nullopt,
         platform::URLError::Code::timedOut},
        {"a dropped connection", {BackendAnswer::dropped()}, 0, "connection lost: ", false, std::nullopt,
         platform::URLError::Code::networkConnectionLost},
    };
}

class FailureCauseTest : public NetworkBackendTest {
protected:
    void SetUp() override {
        NetworkBackendTest::SetUp();
        // A request the backend holds for 2 s times out after 0.3 s of silence.
        NetworkServiceTestAccess::setRequestTimeout(0.3);
    }
    void TearDown() override {
        NetworkServiceTestAccess::setRequestTimeout(std::nullopt);
        NetworkBackendTest::TearDown();
    }

    ::testing::AssertionResult namesCause(const std::string& text, const std::string& leading,
                                         const RequestFailureCase& failure) {
        const std::string expected = withCause(leading, failure.cause);
        const bool named = failure.exactCause ? text == expected : text.rfind(expected, 0) == 0;
        if (named) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << text << "\" does not " << (failure.exactCause ? "read" : "start")
                                             << " \"" << expected << "\"";
    }
};

TEST_F(FailureCauseTest, EveryRoadNamesTheStatusOrTheTransportsCauseAfterItsText) {
    for (const auto& road : failureRoads()) {
        for (const auto& failure : requestFailureCases()) {
            SCOPED_TRACE(std::string(road.name) + ", " + failure.name);
            backend.clearRoutes();
            backend.route("GET", road.path, failure.answers);
            start(user("u"));
            giveSession();
            // A new connection for each case: no request meets a kept-alive connection the
            // backend dropped.
            network().setCABundlePath(backend.caBundlePath());
            resetLogs();
            failures.clear();
            std::vector<std::string> posted;
            platform::ObserverToken observer(platform::NotificationCenter::defaultCenter(),
                                             platform::NotificationCenter::defaultCenter().addObserver(
                                                 road.notification, [&posted](const platform::Notification& note) {
                                                     if (auto m = platform::userInfoValue<std::string>(note.userInfo, "message"))
                                                         posted.push_back(*m);
                                                 }));

            bool done = false;
            std::optional<NetworkError> error;
            road.call([&](std::optional<NetworkError> e) {
                done = true;
                error = std::move(e);
            });
            for (std::size_t answer = 1; answer < failure.answers.size(); ++answer) {
                ASSERT_TRUE(waitFor([&] { return answersFor(road.path) == answer; })) << "answer " << answer;
                ASSERT_TRUE(advanceToJustBefore(road.path, answer, failure.retryDelay));
                advance(0.01);
            }
            ASSERT_TRUE(waitFor([&] { return done; }));
            platform::MainQueue::shared().runUntilIdle();

            // The caller's error: the kind it always had, with the status or the transport's failure.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, NetworkError::Kind::task);
            EXPECT_EQ(error->statusCode, failure.status);
            EXPECT_EQ(error->transportError ? std::optional(error->transportError->code) : std::nullopt,
                      failure.transport);

            // The road's own report: its text, then the cause, alike in the event and the
            // notification.
            std::vector<std::string> roadEvents;
            std::vector<std::string> requestFailures;
            for (const auto& reported : failures) {
                if (reported.kind == KSVEvent::Failure::Kind::requestFailure) {
                    requestFailures.push_back(reported.message + " " + std::to_string(reported.statusCode.value_or(-1)));
                }
            }
            for (const auto& entry : events.matching(std::string("event:") + road.event + ":")) {
                roadEvents.push_back(entry.substr(std::string("event:").size() + std::string(road.event).size() + 1));
            }
            ASSERT_EQ(roadEvents.size(), 1u);
            EXPECT_TRUE(namesCause(roadEvents[0], road.leadingText, failure));
            EXPECT_EQ(posted, roadEvents);

            // A status is a request failure too, one per answer, its text naming it.
            const auto expectedRequestFailures =
                failure.status ? std::vector<std::string>(failure.answers.size(),
                                                          "Failed to execute request. (HTTP status " +
                                                              std::to_string(*failure.status) + ") " +
                                                              std::to_string(*failure.status))
                               : std::vector<std::string>{};
            EXPECT_EQ(requestFailures, expectedRequestFailures);
            // 401 tells the host that access ended, naming the answer too.
            EXPECT_EQ(events.matching("event:sessionFailure:"),
                      failure.status == 401 ? std::vector<std::string>{"event:sessionFailure:Access was terminated. "
                                                                       "Authorization key is not valid. (HTTP status 401)"}
                                            : std::vector<std::string>{});
        }
    }
}

} // namespace
} // namespace kestrevane::testing
