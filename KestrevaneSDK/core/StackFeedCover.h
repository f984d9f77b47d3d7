#pragma once
// The cover of a stack feed's current story: the feed's own cover image, the story's cover
// image (chosen by the entry object's `coverQuality`) and video, whether it has sound, its
// title and its colours.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/ui/Color.h"

namespace kestrevane {

struct StackFeedCover {
    std::optional<platform::URL> feedCover;
    std::optional<platform::URL> storyCover;
    std::optional<platform::URL> videoCover;
    bool hasAudio = false;
    std::string title;
    platform::Color titleColor = platform::Color::white();
    platform::Color backgroundColor = platform::Color::white();

    /// The cover of `story` (a story model: `image`, `video` (items with `type` and `url`),
    /// `hasAudio`, `title`, `titleColor`, `backgroundColor`). Library only, defined in
    /// StackFeedBuilders.h, as is `coverURL`.
    template <class Story>
    static StackFeedCover make(const Story& story, std::optional<platform::URL> feedCover);

    /// The cover choice over images (items with `type` and `url`): the first image of the
    /// quality type ("m" medium, "h" high) when its URL parses, else the first image's URL.
    template <class Images>
    static std::optional<platform::URL> coverURL(const Images& images);

    /// The URL `text` parses as, or nothing.
    static std::optional<platform::URL> parsedURL(const std::string& text);
    /// The opaque colour of a hexadecimal text by `UIColor::colorWithHexString` ("#RRGGBB" or
    /// "RRGGBB"; only the low 24 bits count); white for the empty text, black when no digit
    /// can be read.
    static platform::Color colorFromHex(const std::string& text);
    /// "m" or "h" for the entry object's current cover quality.
    static std::string qualityType();

    bool operator==(const StackFeedCover&) const = default;
};

} // namespace kestrevane
