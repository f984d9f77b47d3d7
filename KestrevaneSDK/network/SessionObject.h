#pragma once
// The answer of "session/open": the session and the project's settings for the library.
//
// Keys are read (and written) in this order: "session" (required: absent, null or malformed
// fails), then by the optional-field rule (DecodeWrapper.h) "server_timestamp" (0),
// "placeholders" ([]), "image_placeholders" ([]), "is_allow_profiling" (true),
// "is_allow_statistic_v1" (true), "is_allow_statistic_v2" (false), "is_allow_ugc" (false),
// "cache" ([], each element a StoryAsset; one bad element fails the whole answer),
// "preview_aspect_ratio" (1.0, also for a ratio that `isSoundContentRatio` refuses: it sizes
// the covers of story lists), "preloadGame" (false); finally "editor", whose absence or
// failure only leaves `editor` empty. The first failing read throws DecodingError.
// Encoding leaves "editor" out when it is empty.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/network/EditorObject.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/models/StoryAsset.h"

namespace kestrevane {

struct SessionObject {
    using Placeholder = std::map<std::string, std::string>;

    Session session;
    /// The server's clock at the answer ("server_timestamp").
    std::int64_t timestemp = 0;
    /// Each entry carries "name" and "default_value".
    std::vector<Placeholder> placeholders;
    std::vector<Placeholder> imagePlaceholders;
    bool allowProfiling = true;
    bool allowStatV1 = true;
    bool allowStatV2 = false;
    std::vector<StoryAsset> cache;
    float ratio = 1.0f;
    bool preloadGame = false;
    bool allowUGC = false;
    std::optional<EditorObject> editor;

    /// Throws DecodingError.
    static SessionObject decode(const JSON& value);
    OrderedJSON encode() const;
};

} // namespace kestrevane
