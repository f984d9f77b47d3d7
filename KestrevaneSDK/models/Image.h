#pragma once
// One cover image of a story or a feed: its size, its quality type ("m", "h", …) and URL.
//
// A value (never changed after decoding); two images are equal when all four fields are.
// Decoding: every key is optional; absent or null keeps the default (0 or ""); a value of
// another JSON type throws DecodingError. Encoding always writes "width", "height", "type",
// "url".
#include <cstdint>
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct Image {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string type;
    std::string url;

    static Image decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const Image&) const = default;
};

} // namespace kestrevane
