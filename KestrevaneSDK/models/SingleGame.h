#pragma once
// The game answers: the launch answer of one game instance ("game/{id}/launch") and one entry
// of the preload answer ("game/preload", a JSON array of entries).
//
// Keys are matched exactly (mixed case). A required key that is absent or null, and any value
// of another JSON type, fails the whole answer: no partial model is kept. Keys not named here
// ("instanceUserData" among them) are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/models/GameResource.h"
#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct SingleGame {
    GameResource splashScreen;                             // "splashScreen", required
    LottieAnimation lottieAnimation;                       // "splashLottieScreen", required
    GmaeScreenOptions screenOptions;                       // "screenOptions", required
    std::vector<GameResource> resources;                   // "resources", required
    std::vector<GameArchiveResource> archiveResources;     // "archiveItems", required
    std::string url;                                       // "url", required; kept only
    std::string downloadURL;                               // "downloadUrl", required
    std::optional<std::string> initCode;                   // "initCode"
    std::optional<std::int64_t> size;                      // "archiveSize"
    std::optional<std::string> sha1;                       // "archiveSha1"
    std::int64_t reloadCount = 0;                          // "canTryReloadCount", required
    std::int64_t loggerLevel = 0;                          // "loggerLevel", required

    /// Throws DecodingError.
    static SingleGame decode(const JSON& value);
    /// Parses and decodes the answer's bytes; throws DecodingError.
    static SingleGame decodeAnswer(std::string_view text);
    friend bool operator==(const SingleGame&, const SingleGame&) = default;
};

struct PreloadGame {
    std::int64_t id = 0;                                   // "id", required
    GameResource splashScreen;                             // "splashScreen", required
    LottieAnimation lottieAnimation;                       // "splashLottieScreen", required
    std::vector<GameResource> resources;                   // "resources", required
    std::vector<GameArchiveResource> archiveResources;     // "archiveItems", required
    std::string url;                                       // "url", required; kept only
    std::string downloadURL;                               // "downloadUrl", required
    std::optional<std::int64_t> size;                      // "archiveSize"
    std::optional<std::string> sha1;                       // "archiveSha1"

    /// Throws DecodingError.
    static PreloadGame decode(const JSON& value);
    /// The preload answer: a JSON array of entries. One bad entry fails the whole list.
    /// Throws DecodingError.
    static std::vector<PreloadGame> decodeList(std::string_view text);
    friend bool operator==(const PreloadGame&, const PreloadGame&) = default;
};

} // namespace kestrevane
