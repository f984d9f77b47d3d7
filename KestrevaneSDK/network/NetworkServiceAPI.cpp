/*
 * Maps each NetworkServiceAPI value to its endpoint path template and back, using the enum's
 * numeric value as an index into one shared table.
 */
#include "KestrevaneSDK/network/NetworkServiceAPI.h"

namespace kestrevane {

namespace {

// Order must match the enumerators, numbered from 0: "story" sits at index 7, so value 7 maps to
// it. An entry too few leaves a null pointer at the end, which the string conversions below can't
// accept.
constexpr std::array<const char*, 28> kTemplates = {
    "session/open",
    "session/update",
    "session/close",
    "feed/{{feedID}}",
    "feed/{{feedID}}/onboarding",
    "ugc/feed",
    "ugc/editor-config",
    "story",
    "story/{{storyID}}",
    "ugc/story/{{storyID}}",
    "story-onboarding",
    "story-data/{{storyID}}",
    "story-like/{{storyID}}",
    "story-favorite/{{storyID}}",
    "story-favorite",
    "story-share/{{storyID}}",
    "inappmessaging",
    "inappmessaging/message/{{messageID}}",
    "inappmessaging/message/{{messageID}}/data",
    "inappmessaging/message-limit",
    "game/{{gameID}}/launch",
    "game/{{gameID}}/instance-user-data",
    "game/{{gameID}}/logger",
    "game/preload",
    "ugc/upload-server",
    "banner/place/{{bannerPlaceId}}",
    "banner/{{bannerId}}",
    "inappmessaging/banner/{{bannerId}}/data",
};

} // namespace

const std::array<NetworkServiceAPI, 28>& allNetworkServiceAPIs() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::array<NetworkServiceAPI, 28> all = [] {
        std::array<NetworkServiceAPI, 28> cases{};
        for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<NetworkServiceAPI>(i);
        return cases;
    }();
    return all;
}

// Placeholders such as {{storyID}} come back unfilled; api must be within 0 to 27.
std::string rawValue(NetworkServiceAPI api) { return kTemplates[static_cast<std::size_t>(api)]; }

std::optional<NetworkServiceAPI> fromRawNetworkServiceAPI(const std::string& raw) {
    for (std::size_t i = 0; i < kTemplates.size(); ++i) {
        // Compares whole templates, case-sensitively, so a filled-in path like "story/42" yields
        // nullopt.
        if (raw == kTemplates[i]) return static_cast<NetworkServiceAPI>(i);
    }
    return std::nullopt;
}

} // namespace kestrevane
