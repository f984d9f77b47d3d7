#pragma once
// The backend endpoints. The raw value of each case is its path template relative to the
// API base URL (which ends in "/v2/"); "{{…}}" tokens are filled from the request's
// parameters (NetworkService::composePath). Conversion from text accepts exactly the 28
// templates (case-sensitive).
#include <array>
#include <optional>
#include <string>

namespace kestrevane {

enum class NetworkServiceAPI {
    sessionOpen,        // "session/open"
    sessionUpdate,      // "session/update"
    sessionClose,       // "session/close"
    feed,               // "feed/{{feedID}}"
    feedOnboarding,     // "feed/{{feedID}}/onboarding"
    ugcFeed,            // "ugc/feed"
    ugcConfig,          // "ugc/editor-config"
    story,              // "story"
    storyCurrent,       // "story/{{storyID}}"
    storyCurrentUGC,    // "ugc/story/{{storyID}}"
    storyOnboarding,    // "story-onboarding"
    storyData,          // "story-data/{{storyID}}"
    storyLike,          // "story-like/{{storyID}}"
    storyFavorite,      // "story-favorite/{{storyID}}"
    storyAllUnfavorite, // "story-favorite"
    storyShare,         // "story-share/{{storyID}}"
    inAppMessages,      // "inappmessaging"
    inAppMessage,       // "inappmessaging/message/{{messageID}}"
    inAppMessageData,   // "inappmessaging/message/{{messageID}}/data"
    inAppMessageLimit,  // "inappmessaging/message-limit"
    game,               // "game/{{gameID}}/launch"
    gameData,           // "game/{{gameID}}/instance-user-data"
    gameLogger,         // "game/{{gameID}}/logger"
    gamePreload,        // "game/preload"
    ugcUploadServer,    // "ugc/upload-server"
    bannerPlace,        // "banner/place/{{bannerPlaceId}}"
    banner,             // "banner/{{bannerId}}"
    bannerData,         // "inappmessaging/banner/{{bannerId}}/data"
};

/// Every case, in declaration order.
const std::array<NetworkServiceAPI, 28>& allNetworkServiceAPIs();
std::string rawValue(NetworkServiceAPI api);
std::optional<NetworkServiceAPI> fromRawNetworkServiceAPI(const std::string& raw);

} // namespace kestrevane
