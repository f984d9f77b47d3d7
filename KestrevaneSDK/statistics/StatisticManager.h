#pragma once
// The event statistics queue: story pages, the reader, the lists, the goods views, the reading
// statistics ("view") and slide scripts record named events, and each stored event becomes one
// GET to the statistics host (queue rules in StatisticQueue.h).
//
// - Records are kept under "statistic_data"; `addTempEvent` keeps one under
//   "statistic_temp_data" only (a page interrupted by the application leaving the foreground);
//   those join the queue at the next `startSending()` unless `removeTempData()` ran first.
// - Nothing is recorded in anonymous mode; a forced event is recorded also while the session
//   does not allow event statistics.
// - Request: GET "https://" + host + "/stat/" + the event name as one path segment + "?ts=" +
//   the record's timestamp + "&s=" + its session id + "&u=" + its user id + "&" + the payload
//   pairs (StatisticQuery.h; an empty payload leaves the final "&"), every id and value
//   percent-encoded. Payload entries under "ts", "s" or "u" are left out: the record's own
//   time, session and user are the only ones sent. The host is the test statistics host for a record made in sandbox mode
//   (its "environment"), else the production one, whatever the switch says when it is sent.
//   Header "User-Agent" only, no body.
// - Request log: a `network` record "Statistic ----->>>" with the request as a curl command
//   line (the session id in its query redacted), function "sendData()".
// - Requests run on a URL session of the statistics' own, with the network client's trust
//   settings; configured key pins apply only to the API host.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/statistics/StatisticQueue.h"

namespace kestrevane {

template <class T>
class SharedService;

class StatisticManager final : public StatisticQueue {
public:
    static constexpr const char* productionHost = "stat.kestrevane.com";
    static constexpr const char* testHost = "stat-test.kestrevane.com";
    static constexpr const char* dataKey = "statistic_data";
    static constexpr const char* tempDataKey = "statistic_temp_data";

    /// The queue, made on first use over the standard user defaults.
    static StatisticManager& shared();

    /// Records the event (any thread; applied on the main queue).
    void addEvent(std::string name, StatisticPayload payload, bool force);
    /// Keeps the event under "statistic_temp_data" only.
    void addTempEvent(std::string name, StatisticPayload payload, bool force);
    /// Forgets the events kept by `addTempEvent` (a page resumed). Nothing while statistics
    /// are disabled or in anonymous mode.
    void removeTempData();

private:
    friend struct StatisticsTestAccess;
    explicit StatisticManager(platform::UserDefaults& defaults);
    static SharedService<StatisticManager>& instance();
    /// Sends to these hosts ("host[:port]") instead of the fixed ones; nullopt restores one.
    static void setHosts(std::optional<std::string> production, std::optional<std::string> test);
    static void resetShared();

    Built makeRequest(const nlohmann::ordered_json& record, const std::string& event) override;
    void logRequest(const platform::URLRequest& request) override;
    std::shared_ptr<platform::URLSession> urlSession() override;

    std::shared_ptr<platform::URLSession> session_;
    std::optional<std::string> sessionCABundle_;
};

} // namespace kestrevane
