/*
 * Turns each stored event into a GET to the statistics host, with the record's own time, session
 * and user in the query ahead of the payload. A record is checked for its fields, then encoded,
 * then given a host, and a failure on the way yields a Refusal with its reason. Replacement hosts
 * are shared by the whole process under their own mutex. The URL session is kept between requests
 * and made anew when the CA bundle path changes.
 */
#include "KestrevaneSDK/statistics/StatisticManager.h"

#include <mutex>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/statistics/SharedService.h"
#include "KestrevaneSDK/util/URLHelpers.h"

namespace kestrevane {

namespace {

// Replacement hosts, held outside the collector so that they outlast resetShared(). An empty value
// means the fixed host.
struct EventStatisticHosts {
    std::mutex mutex;
    std::optional<std::string> production;
    std::optional<std::string> test;
};

EventStatisticHosts& eventStatisticHosts() {
    // Never destroyed, so a request built while the process exits still finds the mutex.
    static auto* const hosts = new EventStatisticHosts;
    return *hosts;
}

} // namespace

// There is no id key, as these events belong to no single banner or message. The list of passing
// names is empty, so only a forced event is recorded while the session does not allow statistics.
StatisticManager::StatisticManager(platform::UserDefaults& defaults)
    : StatisticQueue(Configuration{dataKey, tempDataKey, std::nullopt, true, {}, KSVLogLevel::network}, defaults) {}

SharedService<StatisticManager>& StatisticManager::instance() {
    // Never destroyed: work still running while the process exits may record events.
    static auto* service = new SharedService<StatisticManager>([] {
        return std::shared_ptr<StatisticManager>(new StatisticManager(platform::UserDefaults::standard()));
    });
    return *service;
}

StatisticManager& StatisticManager::shared() { return *instance().get(); }

void StatisticManager::resetShared() { instance().reset(); }

// Each call replaces both values, so a host that should stay replaced must be passed again.
void StatisticManager::setHosts(std::optional<std::string> production, std::optional<std::string> test) {
    auto& hosts = eventStatisticHosts();
    std::lock_guard lock(hosts.mutex);
    hosts.production = std::move(production);
    hosts.test = std::move(test);
}

void StatisticManager::addEvent(std::string name, StatisticPayload payload, bool force) {
    StatisticQueue::addEvent(std::move(name), std::move(payload), force, std::nullopt);
}

void StatisticManager::addTempEvent(std::string name, StatisticPayload payload, bool force) {
    StatisticQueue::addTempEvent(std::move(name), std::move(payload), force);
}

void StatisticManager::removeTempData() {
    Kestrevane& entry = Kestrevane::shared();
    // The early return leaves the temporary events stored; they are not dropped.
    if (entry.isStatisticDisabled() || entry.isAnonymous.load()) return;
    StatisticQueue::removeTempData();
}

StatisticQueue::Built StatisticManager::makeRequest(const nlohmann::ordered_json& record, const std::string& event) {
    const auto timestamp = record.find("timestamp");
    const auto sessionID = record.find("session_id");
    const auto userID = record.find("user_id");
    const auto payload = record.find("payload");
    // The types are checked here because the get calls below throw on a value of another type. A
    // time stored as a fraction is refused too.
    if (timestamp == record.end() || !timestamp->is_number_integer() || sessionID == record.end() ||
        !sessionID->is_string() || userID == record.end() || !userID->is_string() || payload == record.end()) {
        return Refusal{"its record lacks the time, session, user or payload"};
    }
    const auto name = percentEncodedPathSegment(event);
    const auto& allowed = statisticQueryAllowed();
    // The ids go into the query and the name into the path, so they are encoded by different
    // rules. The query set must keep "&" encoded: logRequest relies on it to find the end of the
    // session id.
    const auto session = platform::addingPercentEncoding(sessionID->get<std::string>(), allowed);
    const auto user = platform::addingPercentEncoding(userID->get<std::string>(), allowed);
    // The time, session and user are the library's: a payload (a slide's script chooses its
    // keys) cannot stand in for them.
    const auto pairs = payloadQuery(*payload, {"ts", "s", "u"});
    if (!name || name->empty() || !session || !user || !pairs) {
        return Refusal{"its name is empty, or its texts are not UTF-8 or its payload not texts"};
    }

    const auto environment = record.find("environment");
    // Only the exact text "sandBox" selects the test host; a record with another environment, or
    // with none, goes to production.
    const bool sandBox = environment != record.end() && environment->is_string() && *environment == "sandBox";
    std::string host = sandBox ? testHost : productionHost;
    {
        auto& hosts = eventStatisticHosts();
        std::lock_guard lock(hosts.mutex);
        // The host is copied while the lock is held, so the address can be built after its
        // release.
        if (const auto& chosen = sandBox ? hosts.test : hosts.production) host = *chosen;
    }
    // Event "share" at time 100 with session "a1", user "7" and an empty payload gives
    // "/stat/share?ts=100&s=a1&u=7&".
    const auto url = platform::URL::make("https://" + host + "/stat/" + *name + "?ts=" +
                                         std::to_string(timestamp->get<std::int64_t>()) + "&s=" + *session +
                                         "&u=" + *user + "&" + *pairs);
    if (!url) return Refusal{"its address is not a valid URL"};

    platform::URLRequest request(*url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, requestTimeout);
    request.httpMethod = "GET";
    request.setValue(NetworkService::userAgent(), "User-Agent");
    return request;
}

void StatisticManager::logRequest(const platform::URLRequest& request) {
    if (!isLogLevelEnabled(KSVLogLevel::network)) return;
    // The session id travels in the query ("?ts=…&s=…&"); the log shows it redacted. It is
    // percent-encoded, so its value ends at the next "&".
    std::string text = cURL(request);
    // These marks follow the address built in makeRequest, so a change to the order or names of
    // its first query fields has to be made here as well.
    const auto query = text.find("?ts=");
    const auto session = query == std::string::npos ? std::string::npos : text.find("&s=", query);
    const auto end = session == std::string::npos ? std::string::npos : text.find('&', session + 3);
    // The 3 is the length of "&s=": in "?ts=100&s=a1&u=7" just "a1" is replaced, up to the "&"
    // that starts the user field.
    if (end != std::string::npos) text.replace(session + 3, end - session - 3, URLRequest::redactedValue);
    logIfEnabled(KSVLogLevel::network, "Statistic ----->>>", std::nullopt, std::nullopt, std::move(text), "sendData()",
                 __LINE__);
}

std::shared_ptr<platform::URLSession> StatisticManager::urlSession() {
    // The network client's trust settings (its CA bundle); key pins, when set, are checked only
    // on connections to the API host, so the statistics host is reached whatever they hold.
    auto configuration = NetworkService::shared().sessionConfiguration();
    // Compared on every call, so a new bundle path takes effect at the next request while an
    // unchanged one reuses the session.
    if (!session_ || configuration.caBundlePath != sessionCABundle_) {
        // Copied before the configuration is moved into the session below.
        sessionCABundle_ = configuration.caBundlePath;
        session_ = platform::URLSession::make(
            std::move(configuration),
            std::make_shared<NetworkSessionDelegate>(NetworkSessionDelegate::PinScope::apiHost));
    }
    return session_;
}

} // namespace kestrevane
