#pragma once
// The queue of the banner and in-app message event collectors: their events go to the API
// backend itself, one POST per stored record (queue rules in StatisticQueue.h).
//
// - Records carry the collector's id key ("banner_id", "message_id") before "timestamp".
// - While the session does not allow statistics only "w-goods-click", "w-goods-open" and
//   "share" are recorded.
// - Request: POST to the API base URL of the current service key + the collector's path +
//   the id as one path segment + "/event/" + the event name as one path segment + "?" + the
//   payload pairs (StatisticQuery.h; an empty payload leaves the lone "?"); no body; 10 s;
//   the fields "User-Agent", "Accept-Language", "Content-Type" and "Accept"
//   ("application/json"), "Cache-Control" ("no-cache"), "Authorization" ("Bearer " + the
//   service key), "X-App-Package-Id" (when the application has an identifier), "X-Request-id"
//   (a fresh UUID), "Auth-Session-Id" (the record's session) and "X-User-id" (the record's
//   user, percent-encoded; left out for an anonymous user), in this order. The record's
//   environment and time are not sent.
// - Without a service key a record stays stored and nothing is sent.
// - Request log: a `network` record "Statistic ----->>>" with the request as a curl command
//   line (secrets redacted), function "sendData()".
// - Requests run on the network client's URL session: key pins apply, and authenticated
//   requests do not follow redirects to another origin.
#include <string>
#include <vector>

#include "KestrevaneSDK/statistics/StatisticQueue.h"

namespace kestrevane {

class APIStatisticCollector : public StatisticQueue {
public:
    /// Names recorded while the session does not allow statistics.
    static const std::vector<std::string>& passingNames();

protected:
    /// `path`: the part of the address before the id, relative to the API base URL
    /// ("banner/").
    APIStatisticCollector(Configuration configuration, std::string path, platform::UserDefaults& defaults);

private:
    Built makeRequest(const nlohmann::ordered_json& record, const std::string& event) override;
    void logRequest(const platform::URLRequest& request) override;
    std::shared_ptr<platform::URLSession> urlSession() override;

    const std::string path_;
};

} // namespace kestrevane
