/*
 * Turns one stored event record into a POST to the API backend, and gives the queue the log text
 * and the URL session that go with it. The id, session and user come from the record, while the
 * base URL and the service key are read when the request is built. A record that cannot give a
 * valid address yields a Refusal with a reason instead of a request.
 */
#include "KestrevaneSDK/statistics/APIStatisticCollector.h"

#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/network/APIRequest.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/util/URLHelpers.h"

namespace kestrevane {

const std::vector<std::string>& APIStatisticCollector::passingNames() {
    // The list is allocated once and never destroyed, so it can still be read while static objects
    // are torn down at exit.
    static const auto& names = *new std::vector<std::string>{"w-goods-click", "w-goods-open", "share"};
    return names;
}

APIStatisticCollector::APIStatisticCollector(Configuration configuration, std::string path,
                                             platform::UserDefaults& defaults)
    : StatisticQueue(std::move(configuration), defaults), path_(std::move(path)) {}

StatisticQueue::Built APIStatisticCollector::makeRequest(const nlohmann::ordered_json& record,
                                                         const std::string& event) {
    auto& network = NetworkService::shared();
    const auto serviceKey = network.serviceKey();
    // Only this refusal passes true: the fault is not in the record, which can be sent once a key
    // is set.
    if (!serviceKey) return Refusal{"no service key", true};

    // The dereference needs a configuration with an id key, so a derived collector must pass one
    // to the constructor.
    const auto id = record.find(*configuration().idKey);
    const auto payload = record.find("payload");
    if (id == record.end() || !id->is_string() || payload == record.end()) {
        return Refusal{"its record lacks the id or the payload"};
    }
    const auto idSegment = percentEncodedPathSegment(id->get<std::string>());
    const auto name = percentEncodedPathSegment(event);
    const auto pairs = payloadQuery(*payload);
    // An empty id would leave "banner//event/share", an address without its banner, so empty
    // segments are refused along with texts that cannot be encoded.
    if (!idSegment || idSegment->empty() || !name || name->empty() || !pairs) {
        return Refusal{"its id or name is empty, or its texts are not UTF-8 or its payload not texts"};
    }
    // Path "banner/", id "7", event "share" and an empty payload give the base URL followed by
    // "banner/7/event/share?".
    const auto url = platform::URL::make(network.baseURL(serviceKey) + path_ + *idSegment + "/event/" + *name + "?" +
                                         *pairs);
    if (!url) return Refusal{"its address is not a valid URL"};

    // The session and user the event was recorded for, not the ones in force now; the
    // collectors send no device id.
    std::optional<std::string> sessionID, userID;
    const auto session = record.find("session_id");
    if (session != record.end() && session->is_string()) sessionID = session->get<std::string>();
    // The user is left out when the record has none, when it was recorded for the anonymous user,
    // and also when anonymous mode is on now, even if the record names a user.
    const auto user = record.find("user_id");
    if (user != record.end() && user->is_string() && *user != Settings::anonymousUserID &&
        !Kestrevane::shared().isAnonymous.load()) {
        userID = APIRequest::userIDHeader(user->get<std::string>());
    }
    return APIRequest::make(*url, "POST", requestTimeout, *serviceKey, /*anonymous=*/true, sessionID, userID);
}

void APIStatisticCollector::logRequest(const platform::URLRequest& request) {
    // Checked first so that the curl text is not built when nobody logs it.
    if (!isLogLevelEnabled(KSVLogLevel::network)) return;
    logIfEnabled(KSVLogLevel::network, "Statistic ----->>>", std::nullopt, std::nullopt, cURL(request), "sendData()",
                 __LINE__);
}

std::shared_ptr<platform::URLSession> APIStatisticCollector::urlSession() {
    return NetworkService::shared().createURLSessionIfNeeded();
}

} // namespace kestrevane
