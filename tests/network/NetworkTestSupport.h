#pragma once
// Shared set-up of the network tests: a fresh client and entry object per test, fixed device
// and application values, a settable reachability monitor, thread-safe recorders of
// notifications, failure events, log records and completions, and (for the backend tests) a
// local HTTPS backend the client trusts, addressed through a service key carrying its host.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "testing/LocalBackend.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"

namespace kestrevane::testing {

/// An ordered, thread-safe list of what happened ("post:RequestFailure", "event:…", …).
class EventLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    /// The entries that start with `prefix`, in order.
    std::vector<std::string> matching(const std::string& prefix) const;
    std::size_t count(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

/// A logger that keeps every record (records arrive on any thread).
class RecordingLogger : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override;
    void setLevel(std::vector<KSVLogLevel> levels) override;
    void log(const KSVLogObject& object) override;
    std::vector<KSVLogObject> records() const;

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogLevel> levels_{KSVLogLevel::all};
    std::vector<KSVLogObject> records_;
};

/// Posts of some notifications with their user info (any thread).
class NotificationLog {
public:
    NotificationLog(std::vector<std::string> names, EventLog* events);
    ~NotificationLog();
    std::vector<platform::Notification> posts(const std::string& name) const;
    /// The clock's uptime at each post of `name`, in order.
    std::vector<double> postUptimes(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::Notification> posts_;
    std::vector<double> postUptimes_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

/// A queued task and what its completion received.
struct TaskProbe {
    std::shared_ptr<NetworkTask> task;
    std::vector<NetworkResult> results;
    bool done() const { return !results.empty(); }
    bool succeeded() const { return done() && results.front().isSuccess(); }
    std::string body() const;
    std::optional<NetworkError> error() const;
};

/// A session continuation's calls.
struct ContinuationProbe {
    std::vector<std::pair<bool, std::optional<std::string>>> calls;
    SessionContinuation continuation(EventLog* events = nullptr, std::string label = "continuation");
};

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Kestrevane& entry() { return Kestrevane::shared(); }
    NetworkService& network() { return NetworkService::shared(); }
    static Settings user(const std::string& userID, std::optional<std::string> sign = std::nullopt,
                         std::optional<std::string> lang = std::nullopt);
    static Settings anonymousUser(std::optional<std::string> sign = std::nullopt);
    /// Queues a task; its completion is recorded in the probe (and in `events` as
    /// "complete:<label>:ok|<error>").
    std::shared_ptr<TaskProbe> queueTask(NetworkServiceAPI api, NetworkServiceMethod method,
                                         std::optional<RequestParameters> parameters, std::string label,
                                         std::optional<nlohmann::ordered_json> body = std::nullopt);
    /// Pumps the main queue until `predicate` holds (real time, at most 10 s).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    /// Pumps until delayed work is scheduled on the clock (a retry scheduled on a network
    /// thread), so that moving the clock afterwards measures from the right moment.
    static bool waitForTimedWork(double seconds = 10);
    /// The due time of the earliest delayed work other than the client's check of the requests
    /// waiting for a session (which stands for as long as they wait).
    static std::optional<double> nextTimedWork();
    /// Moves the virtual clock and runs what became due.
    static void advance(double seconds);

    EventLog events;
    std::shared_ptr<RecordingLogger> logger;
    std::vector<KSVEvent::Failure> failures;
};

/// The log line of a failed answer: "Failed to execute request. Stats code: <status>".
std::string failedAnswerLine(int status);
/// The log line of a request whose connection dropped unanswered, with "…" in place of the
/// transport's own words (the transfer library's, not compared).
inline const std::string kLostAnswerLine = "Failed to execute request. Stats code: 0 (connection lost: \u2026)";
/// `text` with the transport's own words after "connection lost: " replaced by "…" (a closing
/// parenthesis of a log line kept).
std::string withoutTransportWords(const std::string& text);

/// The fixed vendor identifier of the test device.
inline constexpr const char* kDeviceID = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
/// The fixed application values.
inline constexpr const char* kBundleID = "com.example.storyhost";

class NetworkBackendTest : public NetworkTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The service key carrying the backend's host.
    std::string serviceKey() const;
    /// Starts the library with that key and `settings`.
    void start(std::optional<Settings> settings);
    /// Answers "POST /v2/session/open" with the session fixture (or `answer`).
    void routeSession(std::optional<BackendAnswer> answer = std::nullopt);
    /// The session fixture's text.
    std::string sessionAnswerText() const;
    /// Requests the backend recorded for a path (e.g. "/v2/feed/main").
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    /// The request-log ids of the requests started for `path` (e.g. "/v2/feed/t"), in order.
    std::vector<std::string> createdRequestIDs(const std::string& path) const;
    /// How many answers ("AppendResponse") arrived for requests to `path`.
    std::size_t answersFor(const std::string& path) const;
    /// The clock's uptime when each of those answers arrived (the client reads the clock for a
    /// resend right after; an answer can land in the middle of an `advance`).
    std::vector<double> answerUptimes(const std::string& path) const;
    /// Waits until the client has scheduled what it does `delay` s after answer number `answer`
    /// to `path` and moves the clock to 5 ms before that moment, timed from the answer itself.
    ::testing::AssertionResult advanceToJustBefore(const std::string& path, std::size_t answer, double delay);
    /// A header of the last request the client started for `path`, as the client sent it (the
    /// backend decodes percent-encoded header values).
    std::optional<std::string> sentHeader(const std::string& path, const std::string& name) const;
    /// Forgets the recorded notifications and events.
    void resetLogs();
    /// Gives the client a session without asking the backend.
    void giveSession(const std::string& id = "sess-given");

    LocalBackend backend;
    std::unique_ptr<NotificationLog> notifications;
};

} // namespace kestrevane::testing
