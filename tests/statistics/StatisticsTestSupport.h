#pragma once
// Shared set-up of the statistics tests: a fresh entry object, network client and statistics
// per test, empty statistics records in the user defaults, and two local HTTPS backends the
// client trusts — `api`, addressed through the service key (sessions, reading rows, timing
// reports, banner and message events; it also plays the test statistics host) and `stat`,
// the production statistics host.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// Keeps every log record (records arrive on any thread).
class StatisticsLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override;
    void setLevel(std::vector<KSVLogLevel> levels) override;
    void log(const KSVLogObject& object) override;
    std::vector<KSVLogObject> records() const;
    /// The records whose message, warning or error contains `text`.
    std::vector<KSVLogObject> containing(const std::string& text) const;

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogLevel> levels_{KSVLogLevel::all};
    std::vector<KSVLogObject> records_;
};

/// The request-log notifications, in order (any thread).
class RequestLogRecorder {
public:
    RequestLogRecorder();
    ~RequestLogRecorder();
    std::vector<platform::Notification> posts() const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::Notification> posts_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

/// What the session answer allows.
struct SessionPermissions {
    bool readingStatistics = true; // "is_allow_statistic_v1"
    bool eventStatistics = true;   // "is_allow_statistic_v2"
    bool profiling = true;         // "is_allow_profiling"
};

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /// Between the cases of a table: a fresh library, statistics and records, the backends'
    /// records, routes and held answers cleared, the clock and main queue as at the start.
    void restart();

    Kestrevane& entry() { return Kestrevane::shared(); }
    NetworkService& network() { return NetworkService::shared(); }
    static Settings user(const std::string& userID);
    static Settings anonymousUser();

    /// The service key carrying the `api` backend's host.
    std::string serviceKey() const;
    /// Starts the library with that key and `settings`.
    void start(std::optional<Settings> settings = user("user-1"));
    /// Opens a server session (answered by `api` with `sessionID` and `permissions`) and
    /// waits until it is applied.
    void openSession(const std::string& sessionID = "sess-1", SessionPermissions permissions = {});
    /// Lets `api` answer the next session openings with `sessionID` and `permissions`.
    void routeSessionOpen(const std::string& sessionID, SessionPermissions permissions = {});

    /// Pumps the main queue until `predicate` holds (real time, at most `seconds`).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    /// Runs what the main queue can run now.
    static void pump();
    /// Moves the virtual clock and runs what became due.
    static void advance(double seconds);

    /// Event-statistics requests that reached `stat`, in order.
    std::vector<RecordedRequest> statRequests() const;
    /// Requests `api` recorded for paths starting with `prefix`, in order.
    std::vector<RecordedRequest> apiRequests(const std::string& prefix) const;
    /// The stored entries of a user-defaults record (key → {"event", "data"}), as written once
    /// the main queue's turn ended and the queues' writers are done.
    static platform::PlistValue::Dictionary storedRecord(const std::string& key);

    LocalBackend api;
    LocalBackend stat;
    std::shared_ptr<StatisticsLogRecorder> logger;

private:
    void prepare();
    void cleanUp();

    std::string caBundle_;
};

} // namespace kestrevane::testing
