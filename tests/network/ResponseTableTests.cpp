// What each answer does to the queue, the completions, the reports and the retries: one row
// per answer of the decision table, for an ordinary request and for the session opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

const std::string kRequestFailed = "Failed to execute request.";
const std::string kUnauthorized = "Access was terminated. Authorization key is not valid.";
const std::string kPaymentRequired = "Access was terminated. Check the management console for details.";
const std::string kOpenRefused = "Access was terminated - Session failure. Check the management console for details.";

BackendAnswer status(int code) { return BackendAnswer::empty(code); }

// The host's texts are the fixed ones; a completion's `task` carries the answer's status, and
// every failed answer's log line names it.
std::string task(int code) { return "task: HTTP status " + std::to_string(code); }
// A dropped connection, with the transport's own words left out.
const std::string kLost = "task: connection lost: \u2026";

struct Row {
    std::string name;
    /// Answers of the watched request, in turn.
    std::vector<BackendAnswer> answers;
    /// Virtual seconds before each resend (one per answer that is followed by another).
    std::vector<double> resendDelays;
    /// Virtual seconds after the last answer before the outcome (a delayed give-up).
    double finalDelay = 0;
    /// Expected results: "ok:<body>", or the error's text form.
    std::string watched;
    std::string other;
    /// Failure notifications and host events, in order ("RequestFailure:<message>:<status>").
    std::vector<std::string> reports = {};
    std::vector<std::string> hostEvents = {};
    std::vector<std::string> logErrors = {};
    /// The other request was never sent (the queue was dropped).
    bool otherDropped = false;
};

std::string resultText(const TaskProbe& probe) {
    if (!probe.done()) return "<not completed>";
    if (probe.succeeded()) return "ok:" + probe.body();
    const auto cause = probe.error()->cause();
    return withoutTransportWords(description(*probe.error()) + (cause ? ": " + *cause : std::string()));
}

std::vector<std::string> strip(const std::vector<std::string>& entries, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.substr(prefix.size()));
    return out;
}

class ResponseTableTest : public NetworkBackendTest {
protected:
    // A new URL session, so that no idle kept-alive connection is reused (a client retries a
    // request once when such a connection turns out to be closed, hiding a dropped answer).
    void freshConnections() { network().setCABundlePath(backend.caBundlePath()); }

    std::vector<std::string> logErrorsSince(std::size_t firstRecord) const {
        std::vector<std::string> errors;
        auto records = logger->records();
        for (std::size_t i = firstRecord; i < records.size(); ++i) {
            if (!records[i].error) continue;
            errors.push_back(withoutTransportWords(*records[i].error));
            EXPECT_EQ(records[i].data.level, KSVLogLevel::network);
        }
        return errors;
    }

    // Sends the watched request through its answers, moving the clock by each resend delay
    // and checking that nothing is resent before it.
    void runAnswers(const Row& row, const std::string& path) {
        const std::size_t attempts = row.answers.size();
        for (std::size_t attempt = 1; attempt <= attempts; ++attempt) {
            ASSERT_TRUE(waitFor([&] { return answersFor(path) == attempt; })) << "answer " << attempt;
            const double delay = attempt < attempts ? row.resendDelays.at(attempt - 1) : row.finalDelay;
            if (delay == 0) continue;
            ASSERT_TRUE(advanceToJustBefore(path, attempt, delay));
            EXPECT_EQ(createdRequestIDs(path).size(), attempt) << "resent before " << delay << " s";
            advance(0.05);
        }
    }

    void checkOutcome(const Row& row, const TaskProbe& watched, const TaskProbe& other, const std::string& otherPath,
                      std::size_t firstRecord) {
        EXPECT_EQ(resultText(watched), row.watched);
        EXPECT_EQ(resultText(other), row.other);
        std::vector<std::string> reports;
        for (const auto& entry : events.entries()) {
            if (entry.rfind("post:RequestFailure", 0) == 0 || entry.rfind("post:SessionFailure", 0) == 0) {
                reports.push_back(entry.substr(5));
            }
        }
        EXPECT_EQ(reports, row.reports);
        EXPECT_EQ(strip(events.matching("event:"), "event:"), row.hostEvents);
        EXPECT_EQ(logErrorsSince(firstRecord), row.logErrors);
        EXPECT_EQ(requestsTo(otherPath).empty(), row.otherDropped);
        EXPECT_EQ(network().queuedTaskCount(), 0u);
        EXPECT_FALSE(network().performTask());

        // Host events reach the host before the failed request's completion; every
        // attempt got its own request-log id.
        auto all = events.entries();
        auto completion = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.rfind("complete:", 0) == 0; });
        for (auto it = completion; it != all.end(); ++it) EXPECT_NE(it->rfind("event:", 0), 0u) << *it;
    }
};

TEST_F(ResponseTableTest, OrdinaryRequest) {
    const std::vector<Row> rows = {
        {"200", {BackendAnswer::jsonText(R"({"t":1})")}, {}, 0, R"(ok:{"t":1})", "ok:{}"},
        {"204 with an empty body", {status(204)}, {}, 0, "ok:", "ok:{}"},
        {"404", {status(404)}, {}, 0, task(404), "ok:{}", {"RequestFailure:" + kRequestFailed + ":404"},
         {"requestFailure:" + kRequestFailed + ":404"}, {failedAnswerLine(404)}},
        {"500", {status(500)}, {}, 0, task(500), "ok:{}", {"RequestFailure:" + kRequestFailed + ":500"},
         {"requestFailure:" + kRequestFailed + ":500"}, {failedAnswerLine(500)}},
        {"transport failure", {BackendAnswer::dropped()}, {}, 0, kLost, "ok:{}", {}, {}, {kLostAnswerLine}},
        // Requests the refusal drops fail with its status too.
        {"401", {status(401)}, {}, 0, task(401), task(401),
         {"RequestFailure:" + kRequestFailed + ":401", "SessionFailure:" + kUnauthorized},
         {"requestFailure:" + kRequestFailed + ":401", "sessionFailure:" + kUnauthorized},
         {failedAnswerLine(401), kUnauthorized}, true},
        {"402", {status(402)}, {}, 0, task(402), task(402),
         {"RequestFailure:" + kRequestFailed + ":402", "SessionFailure:" + kPaymentRequired},
         {"requestFailure:" + kRequestFailed + ":402", "sessionFailure:" + kPaymentRequired},
         {failedAnswerLine(402), kPaymentRequired}, true},
        {"424 then 200", {status(424), BackendAnswer::jsonText(R"({"t":2})")}, {1.0}, 0, R"(ok:{"t":2})", "ok:{}"},
        {"424 three times", {status(424), status(424), status(424)}, {1.0, 1.0}, 1.0, task(424), task(424),
         {"RequestFailure:" + kRequestFailed + ":424"}, {"requestFailure:" + kRequestFailed + ":424"}, {kRequestFailed}, true},
        {"429 then 200", {status(429), BackendAnswer::jsonText(R"({"t":3})")}, {5.0}, 0, R"(ok:{"t":3})", "ok:{}",
         {"RequestFailure:" + kRequestFailed + ":429"}, {"requestFailure:" + kRequestFailed + ":429"},
         {failedAnswerLine(429)}},
        {"429 with Retry-After", {status(429).withHeader("Retry-After", "2"), BackendAnswer::jsonText("{}")}, {2.0}, 0,
         "ok:{}", "ok:{}", {"RequestFailure:" + kRequestFailed + ":429"}, {"requestFailure:" + kRequestFailed + ":429"},
         {failedAnswerLine(429)}},
        {"429 three times", {status(429), status(429), status(429)}, {5.0, 5.0}, 0, task(429), "ok:{}",
         std::vector<std::string>(3, "RequestFailure:" + kRequestFailed + ":429"),
         std::vector<std::string>(3, "requestFailure:" + kRequestFailed + ":429"),
         std::vector<std::string>(3, failedAnswerLine(429))},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string watchedPath = "/v2/feed/t" + std::to_string(round);
        const std::string otherPath = "/v2/feed/u" + std::to_string(round);
        ++round;
        backend.route("GET", watchedPath, row.answers);
        backend.route("GET", otherPath, BackendAnswer::jsonText("{}"));
        start(user("u"));
        giveSession("s");
        freshConnections();
        resetLogs();
        auto before = logger->records().size();
        auto watched = queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get,
                                 RequestParameters{{"feedID", watchedPath.substr(9)}}, "watched");
        auto other = queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get,
                               RequestParameters{{"feedID", otherPath.substr(9)}}, "other");
        runAnswers(row, watchedPath);
        ASSERT_TRUE(waitFor([&] { return watched->done() && other->done(); }));
        platform::MainQueue::shared().runUntilIdle();

        checkOutcome(row, *watched, *other, otherPath, before);
        EXPECT_TRUE(network().hasSession()) << "refused access keeps the session";
        EXPECT_EQ(createdRequestIDs(watchedPath).size(), row.answers.size());
        auto ids = createdRequestIDs(watchedPath);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
        if (row.watched.rfind("task", 0) == 0 && !row.otherDropped) {
            // The next request was started before the failed one's caller heard of it.
            std::size_t creates = 0;
            for (const auto& entry : events.entries()) {
                if (entry == "post:CreateRequest") ++creates;
                if (entry == "complete:watched:task") break;
            }
            EXPECT_EQ(creates, row.answers.size() + 1);
        }
    }
}

TEST_F(ResponseTableTest, SessionOpening) {
    const std::string openPath = "/v2/session/open";
    const std::string ok = "ok:{}";
    const std::vector<Row> rows = {
        {"500", {status(500)}, {}, 0, "", task(500), {"SessionFailure:" + kOpenRefused},
         {"sessionFailure:" + kOpenRefused}, {failedAnswerLine(500), kOpenRefused}, true},
        {"401", {status(401)}, {}, 0, "", task(401),
         {"RequestFailure:" + kRequestFailed + ":401", "SessionFailure:" + kUnauthorized},
         {"requestFailure:" + kRequestFailed + ":401", "sessionFailure:" + kUnauthorized},
         {failedAnswerLine(401), kUnauthorized}, true},
        {"402", {status(402)}, {}, 0, "", task(402),
         {"RequestFailure:" + kRequestFailed + ":402", "SessionFailure:" + kPaymentRequired,
          "SessionFailure:Open session failure"},
         {"requestFailure:" + kRequestFailed + ":402", "sessionFailure:" + kPaymentRequired,
          "sessionFailure:Open session failure"},
         {failedAnswerLine(402), kPaymentRequired, "Open session failure"},
         true},
        {"424 three times", {status(424), status(424), status(424)}, {1.0, 1.0}, 1.0, "", task(424),
         {"RequestFailure:" + kRequestFailed + ":424", "SessionFailure:Open session failure"},
         {"requestFailure:" + kRequestFailed + ":424", "sessionFailure:Open session failure"},
         {kRequestFailed, "Open session failure"}, true},
        {"424 then 200", {status(424), BackendAnswer::jsonText("")}, {1.0}, 0, "", ok},
        {"transport failure then 200", {BackendAnswer::dropped(), BackendAnswer::jsonText("")}, {2.0}, 0, "", ok, {},
         {}, {kLostAnswerLine}},
    };
    int round = 0;
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        // The last answer of a successful row is the session fixture.
        if (row.other == ok) row.answers.back() = BackendAnswer::jsonText(sessionAnswerText());
        const std::string feedPath = "/v2/feed/f" + std::to_string(round++);
        backend.route("POST", openPath, row.answers);
        backend.route("GET", feedPath, BackendAnswer::jsonText("{}"));
        start(user("u"));
        network().setSession(std::nullopt);
        freshConnections();
        resetLogs();
        auto before = logger->records().size();
        auto feed = queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get,
                              RequestParameters{{"feedID", feedPath.substr(9)}}, "feed");
        advance(0.01);
        runAnswers(row, openPath);
        ASSERT_TRUE(waitFor([&] { return feed->done(); }));
        platform::MainQueue::shared().runUntilIdle();

        EXPECT_EQ(resultText(*feed), row.other);
        std::vector<std::string> reports;
        for (const auto& entry : events.entries()) {
            if (entry.rfind("post:RequestFailure", 0) == 0 || entry.rfind("post:SessionFailure", 0) == 0) {
                reports.push_back(entry.substr(5));
            }
        }
        EXPECT_EQ(reports, row.reports);
        EXPECT_EQ(strip(events.matching("event:"), "event:"), row.hostEvents);
        EXPECT_EQ(logErrorsSince(before), row.logErrors);
        EXPECT_EQ(requestsTo(feedPath).empty(), row.otherDropped);
        EXPECT_EQ(createdRequestIDs(openPath).size(), row.answers.size());
        EXPECT_EQ(network().queuedTaskCount(), 0u);
        EXPECT_EQ(network().hasSession(), row.other == ok);
        // Let the next row start from a settled queue: the drop told the gate.
        platform::MainQueue::shared().runUntilIdle();
    }
}

} // namespace
} // namespace kestrevane::testing
