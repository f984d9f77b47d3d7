#pragma once
// The short form of a favorite story that the favorites cell of a story list shows: its id,
// cover images and background colour.
//
// A value. Decoding: "id" is a JSON integer stored as its decimal text ("0" when absent or
// null; a text id throws DecodingError); "image" and "background_color" are optional; a value
// of another JSON type throws. Decoding records nothing anywhere. Encoding always writes "id"
// (as text), "image", "background_color".
#include <string>
#include <vector>

#include "KestrevaneSDK/models/Image.h"
#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct SimpleStory {
    /// Empty in a new preview; "0" after decoding an object without id.
    std::string serverID;
    std::vector<Image> image;
    std::string backgroundColor;

    static SimpleStory decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const SimpleStory&) const = default;
};

} // namespace kestrevane
