#pragma once
// Recognises and checks encoded images (PNG, JPEG, GIF, WebP): format, pixel size and the
// number of frames. The bytes are decoded in full to prove they form a picture; the pixels are
// not kept. Safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/ImageError.h"
#include "KestrevaneSDK/platform/media/ImageFormat.h"

namespace kestrevane::platform {

struct DecodedImage {
    ImageFormat format = ImageFormat::png;
    int pixelWidth = 0;
    int pixelHeight = 0;
    /// 1 for a still picture; the frame count of an animated GIF or WebP.
    std::size_t frameCount = 1;

    friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

class ImageDecoder {
public:
    /// Pictures (or frames) with more pixels than this are refused as `tooLarge`.
    static constexpr std::uint64_t kMaxPixels = 8192ull * 8192ull;
    /// True when a picture of `width` × `height` pixels is over `kMaxPixels`.
    static constexpr bool exceedsPixelLimit(std::uint64_t width, std::uint64_t height) {
        return width * height > kMaxPixels;
    }

    /// The format the bytes' signature names, if any.
    static std::optional<ImageFormat> sniff(const Data& bytes);

    /// Decodes the bytes. Fails with `empty`, `unknownFormat`, `corrupt` or `tooLarge`.
    static Result<DecodedImage, ImageError> decode(const Data& bytes);
};

} // namespace kestrevane::platform
