#pragma once
// A decoded video picture: 32-bit BGRA pixels (blue first in memory, alpha opaque), `height`
// rows of `width` pixels, each row `stride` bytes after the one before. The pixels never
// change once handed out and stay valid while the picture lives; a picture may share them
// with the decoder (nothing is copied), so it is held by a shared pointer and let go soon.
#include <cstddef>
#include <cstdint>

namespace kestrevane::platform {

struct VideoPicture {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    const std::uint8_t* bytes = nullptr;

    /// The bytes the rows take.
    std::size_t byteCount() const { return stride * static_cast<std::size_t>(height > 0 ? height : 0); }
    /// The first byte of the pixel at (`x`, `y`) (inside the picture).
    const std::uint8_t* pixel(int x, int y) const {
        return bytes + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    }
};

} // namespace kestrevane::platform
