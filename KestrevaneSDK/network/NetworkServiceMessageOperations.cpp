// The endpoint operations of in-app messages, banner places, games and the reading
// statistics.
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/EndpointParameters.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestParameterKeys.h"
#include "KestrevaneSDK/network/RequestTiming.h"
#include "KestrevaneSDK/network/TimingKind.h"

namespace kestrevane {

namespace {

using Keys = RequestParameterKeys;
using BodyJSON = nlohmann::ordered_json;

} // namespace

// A missing `ids` leaves the id parameter out altogether; an empty list still sets it, to whatever
// joinedList makes of no items. The tags parameter is set in both cases.
void NetworkService::getInAppMessages(const std::optional<std::vector<std::string>>& ids,
                                      const std::vector<std::string>& tags, Completion complete) {
    RequestParameters parameters{
        {Keys::srcList, 1}, {Keys::expand, "layout,script,messages.slides"}, {Keys::tags, joinedList(tags)}};
    if (ids) parameters[Keys::id] = joinedList(*ids);
    addPositionOption(parameters);
    request(NetworkServiceMethod::get, NetworkServiceAPI::inAppMessages, std::move(parameters), std::nullopt,
            std::move(complete));
}

// The messageID parameter fills the "{{messageID}}" token of the path template, so the key and the
// endpoint have to match. Here "slides" is expanded directly, while the list request asks for
// "messages.slides".
void NetworkService::getInAppMessage(const std::string& id, Completion complete) {
    RequestParameters parameters{{Keys::messageID, id}, {Keys::srcList, 1}, {Keys::expand, "layout,script,slides"}};
    request(NetworkServiceMethod::get, NetworkServiceAPI::inAppMessage, std::move(parameters), std::nullopt,
            std::move(complete));
}

// No path token is involved: the ids travel as one joined parameter, and addTestKey gets the
// current test key to add to the same set.
void NetworkService::getInAppMessageLimit(const std::vector<std::string>& ids, Completion complete) {
    RequestParameters parameters{{Keys::expand, "canOpen,expire,messageId"}, {Keys::id, joinedList(ids)}};
    addTestKey(parameters, testKey());
    request(NetworkServiceMethod::get, NetworkServiceAPI::inAppMessageLimit, std::move(parameters), std::nullopt,
            std::move(complete));
}

// The key passed along names the token in the endpoint's template. The three put…Data operations
// differ only in this pair of key and endpoint, and a mismatched pair would leave the token
// unfilled.
void NetworkService::putInAppMessageData(const nlohmann::ordered_json& data, const std::string& id) {
    putContentData(data, id, Keys::messageID, NetworkServiceAPI::inAppMessageData);
}

void NetworkService::getBannerPlace(const std::string& id, const std::vector<std::string>& tags, Completion complete) {
    RequestParameters parameters{{Keys::bannerPlaceId, id},
                                 {Keys::srcList, 1},
                                 {Keys::expand, "layout,script,banners.slides,banners.layout"},
                                 {Keys::tags, joinedList(tags)}};
    addPositionOption(parameters);
    request(NetworkServiceMethod::get, NetworkServiceAPI::bannerPlace, std::move(parameters), std::nullopt,
            std::move(complete));
}

// The template lies under "inappmessaging/banner/", not under "banner/" like the other banner
// endpoints.
void NetworkService::putBannerData(const nlohmann::ordered_json& data, const std::string& id) {
    putContentData(data, id, Keys::bannerId, NetworkServiceAPI::bannerData);
}

// The demo mode is read when the launch is requested, so a later change does not affect a launch
// already queued. The request is timed under the story kind.
void NetworkService::launchGame(const std::string& id, Completion complete) {
    BodyJSON body = BodyJSON::object();
    body[Keys::demoMode] = Kestrevane::shared().demoMode;
    timedRequest(*this, TimingKind::apiStory, NetworkServiceMethod::post, NetworkServiceAPI::game,
                 RequestParameters{{Keys::gameID, id}}, std::move(body), std::move(complete));
}

void NetworkService::putGameData(const nlohmann::ordered_json& data, const std::string& id) {
    putContentData(data, id, Keys::gameID, NetworkServiceAPI::gameData);
}

void NetworkService::sendGameLog(const std::string& gameID, const nlohmann::ordered_json& body, Completion complete) {
    timedRequest(*this, TimingKind::gameLogger, NetworkServiceMethod::post, NetworkServiceAPI::gameLogger,
                 RequestParameters{{Keys::gameID, gameID}}, body, std::move(complete));
}

void NetworkService::preloadGames(Completion complete) {
    // This platform always decodes WebP images.
    request(NetworkServiceMethod::get, NetworkServiceAPI::gamePreload, RequestParameters{{Keys::hasFeatureWebp, true}},
            std::nullopt, std::move(complete));
}

// `close` picks the timing kind and the endpoint together, so a closing batch is both measured and
// sent as a session close. The body takes its own copy of the rows before they move into the
// completion.
void NetworkService::sendStatisticV1(StatisticRows rows, bool close, StatisticCompletion complete) {
    const int kind = close ? TimingKind::apiSessionClose : TimingKind::apiSessionUpdate;
    BodyJSON body = BodyJSON::object();
    body[Keys::data] = rows;
    // The rows are kept (not copied) for the caller until the answer.
    timedRequest(*this, kind, NetworkServiceMethod::post,
                 close ? NetworkServiceAPI::sessionClose : NetworkServiceAPI::sessionUpdate, std::nullopt,
                 std::move(body), [rows = std::move(rows), complete = std::move(complete)](NetworkResult result) mutable {
                     // Without a completion nobody can take the rows back, and they are released
                     // with the closure.
                     if (!complete) return;
                     // A batch that did not arrive goes back to the caller, close or not, so
                     // that no reading is lost.
                     if (result.isSuccess()) {
                         // Success returns an empty list, failure the full batch: of five rows
                         // sent, the caller gets back none or all five.
                         complete(true, {});
                     } else {
                         complete(false, std::move(rows));
                     }
                 });
}

} // namespace kestrevane
