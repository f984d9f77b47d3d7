// The story and feed endpoint operations: lists, content, likes, favorites, sharing and a
// story page's script data.
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/EndpointParameters.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestParameterKeys.h"
#include "KestrevaneSDK/network/RequestTiming.h"
#include "KestrevaneSDK/network/TimingKind.h"

namespace kestrevane {

namespace {

using Keys = RequestParameterKeys;
using BodyJSON = nlohmann::ordered_json;

// Both lists go out with each getStoryContent request, whatever the content type. They differ only
// in `tags`, which is requested as a field but not as an expansion.
constexpr const char* kContentExpand = "layout,script,slides,hide_timeline";
constexpr const char* kContentFields = "layout,script,slides,hide_timeline,tags";
constexpr const char* kFavoriteCoverFields = "id,image,background_color";

// Wraps a bare value in an object under Keys::value. The JSON type follows the caller's argument:
// setLike passes an integer, so 1 stays the number 1, while setFavorite passes a bool, which stays
// true or false.
BodyJSON valueBody(BodyJSON value) {
    BodyJSON body = BodyJSON::object();
    body[Keys::value] = std::move(value);
    return body;
}

} // namespace

// Builds one of two requests. With `favorite` set, the story endpoint is asked for favorites and
// `feed` and `tags` are ignored; otherwise the feed endpoint gets both. `queue` is handed on in
// either case.
void NetworkService::getFeed(const std::string& feed, const std::vector<std::string>& tags, bool favorite,
                             Completion complete, CompletionQueue queue) {
    RequestParameters parameters;
    if (favorite) {
        parameters[Keys::favorite] = 1;
        addTestKey(parameters, testKey());
        timedRequest(*this, TimingKind::apiFavoriteList, NetworkServiceMethod::get, NetworkServiceAPI::story,
                     std::move(parameters), std::nullopt, std::move(complete), queue);
        // The branch has to end here: `parameters` and `complete` have been moved from.
        return;
    }
    // An empty feed name selects the feed called "default", so the parameter is never sent empty.
    parameters[Keys::feedID] = feed.empty() ? "default" : feed;
    parameters[Keys::tags] = joinedList(tags);
    addPositionOption(parameters);
    addTestKey(parameters, testKey());
    timedRequest(*this, TimingKind::apiStoryList, NetworkServiceMethod::get, NetworkServiceAPI::feed,
                 std::move(parameters), std::nullopt, std::move(complete), queue);
}

// Asks the same endpoint as getFeed does for favorites, but narrows the answer to the cover
// fields, adds no test key and is timed under its own kind.
void NetworkService::getFavoriteCovers(Completion complete) {
    RequestParameters parameters{{Keys::favorite, 1}, {Keys::fields, kFavoriteCoverFields}};
    timedRequest(*this, TimingKind::apiFavoriteItem, NetworkServiceMethod::get, NetworkServiceAPI::story,
                 std::move(parameters), std::nullopt, std::move(complete));
}

// The type decides two things, the endpoint and the parameter name that carries `id`; the rest of
// the request is the same for all types.
void NetworkService::getStoryContent(const std::string& id, StoryType type, Completion complete) {
    NetworkServiceAPI api = NetworkServiceAPI::storyCurrent;
    const char* idKey = Keys::serverID;
    switch (type) {
    case StoryType::story: break;
    // Only the endpoint changes here; the id still travels under Keys::serverID.
    case StoryType::storyUGC: api = NetworkServiceAPI::storyCurrentUGC; break;
    case StoryType::iam:
        api = NetworkServiceAPI::inAppMessage;
        idKey = Keys::messageID;
        break;
    case StoryType::banner:
        api = NetworkServiceAPI::banner;
        idKey = Keys::bannerId;
        break;
    }
    RequestParameters parameters{
        {idKey, id}, {Keys::srcList, 1}, {Keys::expand, kContentExpand}, {Keys::fields, kContentFields}};
    timedRequest(*this, TimingKind::apiStory, NetworkServiceMethod::get, api, std::move(parameters), std::nullopt,
                 std::move(complete));
}

// Uses the endpoint and timing kind of an ordinary story in getStoryContent, but expands the
// script alone and sends no field list.
void NetworkService::getSingleStoryScript(const std::string& id, bool once, Completion complete) {
    RequestParameters parameters{{Keys::serverID, id}, {Keys::expand, "script"}};
    addTestKey(parameters, testKey());
    // When `once` is false the key is left out, not sent as 0.
    if (once) parameters[Keys::once] = 1;
    timedRequest(*this, TimingKind::apiStory, NetworkServiceMethod::get, NetworkServiceAPI::storyCurrent,
                 std::move(parameters), std::nullopt, std::move(complete));
}

void NetworkService::getOnboardingFeed(const std::string& feed, std::int64_t limit,
                                       const std::vector<std::string>& tags, Completion complete) {
    RequestParameters parameters;
    parameters[Keys::feedID] = feed.empty() ? "onboarding" : feed;
    parameters[Keys::tags] = joinedList(tags);
    // A limit of 0 means no limit parameter at all; any other value, negative ones included, is
    // sent as given.
    if (limit != 0) parameters[Keys::limit] = limit;
    addPositionOption(parameters);
    addTestKey(parameters, testKey());
    timedRequest(*this, TimingKind::apiOnboarding, NetworkServiceMethod::get, NetworkServiceAPI::feedOnboarding,
                 std::move(parameters), std::nullopt, std::move(complete));
}

void NetworkService::getUGCFeed(const std::optional<nlohmann::ordered_json>& payload, Completion complete) {
    std::optional<RequestParameters> parameters;
    // Without a payload the parameters stay nullopt instead of becoming an empty map. A payload
    // goes whole under the single filter key.
    if (payload) parameters = RequestParameters{{Keys::filter, *payload}};
    request(NetworkServiceMethod::get, NetworkServiceAPI::ugcFeed, std::move(parameters), std::nullopt,
            std::move(complete));
}

// Goes straight to request(), untimed. With no service key set, `complete` is called with a
// failure before this returns.
void NetworkService::getEditorConfig(Completion complete) {
    request(NetworkServiceMethod::get, NetworkServiceAPI::ugcConfig, std::nullopt, std::nullopt, std::move(complete));
}

// The id travels in the parameters and the value in the body.
void NetworkService::setLike(const std::string& id, std::int64_t value, Completion complete) {
    timedRequest(*this, TimingKind::apiLike, NetworkServiceMethod::post, NetworkServiceAPI::storyLike,
                 RequestParameters{{Keys::serverID, id}}, valueBody(value), std::move(complete));
}

// The value is expressed twice: true gives a POST with true in the body, false a DELETE with
// false.
void NetworkService::setFavorite(const std::string& id, bool value, Completion complete) {
    timedRequest(*this, TimingKind::apiFavorite, value ? NetworkServiceMethod::post : NetworkServiceMethod::delete_,
                 NetworkServiceAPI::storyFavorite, RequestParameters{{Keys::serverID, id}}, valueBody(value),
                 std::move(complete));
}

// Sends the same request as setFavorite(id, false).
void NetworkService::removeFavorite(const std::string& id, Completion complete) {
    timedRequest(*this, TimingKind::apiFavorite, NetworkServiceMethod::delete_, NetworkServiceAPI::storyFavorite,
                 RequestParameters{{Keys::serverID, id}}, valueBody(false), std::move(complete));
}

void NetworkService::removeAllFavorites(Completion complete) {
    timedRequest(*this, TimingKind::apiFavoriteRemoveAll, NetworkServiceMethod::delete_,
                 NetworkServiceAPI::storyAllUnfavorite, std::nullopt, std::nullopt, std::move(complete));
}

void NetworkService::getShareContent(const std::string& id, Completion complete) {
    request(NetworkServiceMethod::get, NetworkServiceAPI::storyShare, RequestParameters{{Keys::serverID, id}},
            std::nullopt, std::move(complete));
}

// The data travels as JSON text inside the body, not as a nested object. If it is not an object,
// or holds a non-finite number or text that is not UTF-8, nothing is sent and the caller is not
// told; the request's outcome is not reported back either.
void NetworkService::putStoryData(const nlohmann::ordered_json& data, const std::string& id) {
    putContentData(data, id, Keys::serverID, NetworkServiceAPI::storyData);
}

} // namespace kestrevane
