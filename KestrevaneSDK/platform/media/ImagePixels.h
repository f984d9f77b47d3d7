#pragma once
// The pixels of an encoded picture (PNG, JPEG, GIF or WebP), for drawing it: 8-bit red,
// green, blue and alpha per pixel (alpha not premultiplied), rows top to bottom with no
// padding. An animated picture gives its first frame as shown on its canvas. The pixel limit
// of ImageDecoder applies. Safe to call from any thread; the caller's thread decodes.
#include <cstdint>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/ImageError.h"

namespace kestrevane::platform {

struct ImagePixels {
    int width = 0;
    int height = 0;
    /// width × height × 4 bytes.
    std::vector<std::uint8_t> rgba;

    /// Fails as ImageDecoder::decode does (`empty`, `unknownFormat`, `corrupt`, `tooLarge`).
    static Result<ImagePixels, ImageError> decode(const Data& bytes);

    friend bool operator==(const ImagePixels&, const ImagePixels&) = default;
};

} // namespace kestrevane::platform
