#pragma once
// The colours of a slide's progress bar. Each key that is absent or null keeps its default:
// foreground "#ffffffff" (opaque white), background "#ffffff50" (white with alpha 0x50).
// Encoding writes "foreground", then "background".
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct Timeline {
    std::string foreground = "#ffffffff";
    std::string background = "#ffffff50";

    /// Throws DecodingError for a value that is not an object or a colour that is not text.
    static Timeline decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const Timeline&) const = default;
};

} // namespace kestrevane
