#pragma once
// The records nested in the game answers ("game/{id}/launch" and "game/preload").
//
// Keys are matched exactly as written here (mixed case). A required key that is absent or
// null, and any present value of another JSON type, fails the record and with it the whole
// answer that holds it; an optional key that is absent or null gives no value.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

/// One downloadable file of a game: the splash image, or an entry of its resource list.
/// Every key is optional: "{}" decodes to a resource without any value.
struct GameResource {
    /// Where the file is downloaded from ("url").
    std::optional<std::string> url;
    /// Expected length in bytes ("size").
    std::optional<std::int64_t> size;
    /// File name of a resource inside the game's resource folder ("key"); names that are not
    /// one safe path component are skipped by the downloads.
    std::optional<std::string> key;
    /// Expected SHA-1, lower-case hexadecimal, compared exactly ("sha1").
    std::optional<std::string> sha1;

    static GameResource decode(const JSON& value);
    friend bool operator==(const GameResource&, const GameResource&) = default;
};

/// The animation shown while the game loads (when the animation module is present).
struct LottieAnimation {
    /// "url", optional.
    std::optional<std::string> url;
    /// "size", required.
    std::int64_t size = 0;
    /// "sha1", required.
    std::string sha1;
    /// "durationMinimalMs", required: the placeholder's minimum display time.
    std::int64_t minTime = 0;

    static LottieAnimation decode(const JSON& value);
    friend bool operator==(const LottieAnimation&, const LottieAnimation&) = default;
};

/// One file that must be present in the unpacked archive; both keys required.
struct GameArchiveResource {
    /// "item": path of the file relative to the game folder.
    std::string item;
    /// "sha1": its expected SHA-1, lower-case hexadecimal.
    std::string sha1;

    static GameArchiveResource decode(const JSON& value);
    friend bool operator==(const GameArchiveResource&, const GameArchiveResource&) = default;
};

/// Screen options of the launch answer (the type keeps its historical spelling).
struct GmaeScreenOptions {
    /// "fullScreen", required.
    bool fullScreen = false;
    /// "orientation", required; kept, nothing acts on it.
    std::string orientation;

    static GmaeScreenOptions decode(const JSON& value);
    friend bool operator==(const GmaeScreenOptions&, const GmaeScreenOptions&) = default;
};

} // namespace kestrevane
