#pragma once
// One cover video of a story: the same fields, decoding and encoding as Image.
#include "KestrevaneSDK/models/Image.h"

namespace kestrevane {

struct Video : Image {
    Video() = default;
    explicit Video(Image image) : Image(std::move(image)) {}

    static Video decode(const JSON& value) { return Video(Image::decode(value)); }
};

} // namespace kestrevane
