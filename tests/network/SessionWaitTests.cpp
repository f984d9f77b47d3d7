// Requests waiting for a session while a host thread changes the user, against a backend whose
// openings hang or answer late: a waiting request ends, answered or failed, within its own
// time-out after the session it waited for was dropped, whatever the openings do meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

constexpr double kTimeout = 30;  // the requests' own time-out (virtual seconds of waiting)

// The session the backend opens is named after the user of the request's body; the openings of
// the users in `hanging` never answer, those in `late` answer after `lateDelay` real seconds.
struct OpeningBackend {
    std::vector<std::string> hanging;
    std::vector<std::string> late;
    double lateDelay = 0;

    BackendAnswer operator()(const RecordedRequest& request) const {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string user = body.is_object() ? body.value("user_id", std::string("?")) : std::string("?");
        if (std::find(hanging.begin(), hanging.end(), user) != hanging.end()) return BackendAnswer::hanging();
        auto answer = BackendAnswer::json({{"session", {{"id", "sess-" + user}, {"expire_in", 3600}}}});
        if (std::find(late.begin(), late.end(), user) != late.end()) answer.delay = lateDelay;
        return answer;
    }
};

class SessionWaitTest : public NetworkBackendTest {
protected:
    std::shared_ptr<TaskProbe> queueFeed(const std::string& feed) {
        return queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get, RequestParameters{{"feedID", feed}}, feed);
    }
    // The host changes the user from a thread of its own.
    void changeUserOnAHostThread(const std::string& user) {
        std::thread([this, user] { entry().setSettings(NetworkTest::user(user)); }).join();
    }
};

TEST_F(SessionWaitTest, ARequestWaitingForASessionEndsWithinItsTimeOutAfterTheSessionIsDropped) {
    struct Case {
        const char* name;
        OpeningBackend openings;
        /// The request is queued before the change (waiting for the old user's opening).
        bool queuedBeforeTheChange;
        /// It is answered (the new session comes in time); else it fails with a time-out.
        bool answered;
    };
    const std::vector<Case> cases = {
        {"queued after the change, the new user's opening hangs", {{"second"}, {}, 0}, false, false},
        {"queued before the change, behind the old user's opening that hangs", {{"first"}, {}, 0}, true, false},
        {"queued before the change, both openings hang", {{"first", "second"}, {}, 0}, true, false},
        {"the new user's session comes within the time-out", {{}, {"second"}, 0.2}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkServiceTestAccess::reset(network());
        backend.clearRoutes();
        backend.route("POST", "/v2/session/open", LocalBackend::Handler(c.openings));
        backend.route("GET", RouteMatch::prefix("/v2/feed/"), BackendAnswer::jsonText("{}"));
        start(user("first"));
        network().setCABundlePath(backend.caBundlePath());
        backend.clearRequests();
        resetLogs();
        const auto firstRecord = logger->records().size();
        // No answer reaches the client before the change.
        backend.holdAnswers();

        std::shared_ptr<TaskProbe> feed;
        if (c.queuedBeforeTheChange) {
            feed = queueFeed("waiting");
            advance(0.01);  // the gate sends the old user's opening
            ASSERT_TRUE(backend.waitForRequests(1));
        }
        changeUserOnAHostThread("second");
        const double changedAt = platform::Clock::shared().uptime();
        if (!c.queuedBeforeTheChange) {
            feed = queueFeed("waiting");
            advance(0.01);  // the gate sends the new user's opening
            ASSERT_TRUE(backend.waitForRequests(1));
        }
        backend.releaseAnswers();
        if (c.answered) {
            for (int step = 0; step < 10 && !feed->done(); ++step) {
                waitFor([&] { return feed->done() || nextTimedWork().has_value(); });
                if (!feed->done()) advance(0.01);
            }
            ASSERT_TRUE(feed->done());
            EXPECT_TRUE(feed->succeeded());
            EXPECT_LT(platform::Clock::shared().uptime(), changedAt + kTimeout);
            EXPECT_EQ(requestsTo("/v2/feed/waiting").at(0).header("X-User-id"), std::optional<std::string>("second"));
            continue;
        }
        // Nothing ends it before its time-out ...
        advance(changedAt + kTimeout - 0.5 - platform::Clock::shared().uptime());
        waitFor([&] { return feed->done(); }, 0.2);
        EXPECT_FALSE(feed->done());
        // ... and it has ended by then, while an opening still hangs.
        advance(0.5);
        ASSERT_TRUE(waitFor([&] { return feed->done(); }, 5)) << "still waiting for a session";
        EXPECT_TRUE(network().performTask()) << "the opening was answered";
        ASSERT_TRUE(feed->error());
        EXPECT_EQ(*feed->error(), NetworkError::task());
        ASSERT_TRUE(feed->error()->transportError);
        EXPECT_EQ(feed->error()->transportError->code, platform::URLError::Code::timedOut);
        EXPECT_TRUE(requestsTo("/v2/feed/waiting").empty());
        // No report, as for any request that got no answer; the log says why.
        EXPECT_TRUE(events.matching("event:").empty());
        std::vector<std::string> lines;
        const auto records = logger->records();
        for (std::size_t i = firstRecord; i < records.size(); ++i)
            if (records[i].error) lines.push_back(*records[i].error);
        EXPECT_EQ(lines, std::vector<std::string>{FailureReports::transportLogText(*feed->error())});
    }
}

// A request queued while the session's opening is already on its way waits for that session
// too: it fails within its own time-out after it was queued, as those queued before the opening.
TEST_F(SessionWaitTest, ARequestQueuedWhileTheOpeningIsOnItsWayEndsWithinItsTimeOut) {
    backend.route("POST", "/v2/session/open", LocalBackend::Handler(OpeningBackend{{"first"}, {}, 0}));
    backend.route("GET", RouteMatch::prefix("/v2/feed/"), BackendAnswer::jsonText("{}"));
    start(user("first"));
    network().setCABundlePath(backend.caBundlePath());
    backend.clearRequests();
    auto before = queueFeed("before");
    advance(0.01);  // the gate sends the opening, which hangs
    ASSERT_TRUE(backend.waitForRequests(1));
    ASSERT_TRUE(network().performTask());
    advance(5);
    const double queuedAt = platform::Clock::shared().uptime();
    auto after = queueFeed("after");
    advance(queuedAt + kTimeout - 0.5 - platform::Clock::shared().uptime());
    ASSERT_TRUE(waitFor([&] { return before->done(); }, 5)) << "the request queued first still waits";
    waitFor([&] { return after->done(); }, 0.2);
    EXPECT_FALSE(after->done());
    advance(0.5);
    ASSERT_TRUE(waitFor([&] { return after->done(); }, 5)) << "still waiting for a session";
    EXPECT_TRUE(network().performTask()) << "the opening was answered";
    ASSERT_TRUE(after->error() && after->error()->transportError);
    EXPECT_EQ(after->error()->transportError->code, platform::URLError::Code::timedOut);
    EXPECT_TRUE(requestsTo("/v2/feed/after").empty());
}

} // namespace
} // namespace kestrevane::testing
