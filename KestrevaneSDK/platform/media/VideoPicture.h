#pragma once
// A decoded video picture, in one of two layouts:
// - BGRA: 32-bit pixels (blue first in memory, alpha opaque), `height` rows of `width` pixels,
//   each row `stride` bytes after the one before.
// - I420 (what video decoders make): a luma plane of `height` rows of `width` bytes, `stride`
//   bytes apart, at `bytes`; and two chroma planes (`blueDifference`, `redDifference`) of
//   (`height` + 1) / 2 rows of (`width` + 1) / 2 bytes, `chromaStride` bytes apart. The colour
//   matrix and range say how they make colours. Pictures stay in this layout until they are
//   drawn, where only what shows is converted, at the size it shows at: a picture is then less
//   than half the bytes, and the decoder's own buffer can be handed on as it is.
// The pixels never change once handed out and stay valid while the picture lives; a picture may
// share them with the decoder (nothing is copied), so it is held by a shared pointer and let go
// soon.
#include <cstddef>
#include <cstdint>

namespace kestrevane::platform {

struct VideoPicture {
    enum class Format { bgra, i420 };
    enum class Matrix { bt601, bt709 };

    Format format = Format::bgra;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    const std::uint8_t* bytes = nullptr;
    // I420 only.
    const std::uint8_t* blueDifference = nullptr;
    const std::uint8_t* redDifference = nullptr;
    std::size_t chromaStride = 0;
    Matrix matrix = Matrix::bt601;
    bool fullRange = false;

    /// The bytes the planes take.
    std::size_t byteCount() const;
    /// The first byte of the pixel at (`x`, `y`) (inside the picture). BGRA pictures only.
    const std::uint8_t* pixel(int x, int y) const {
        return bytes + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    }
};

/// One colour as BGRA bytes.
struct PictureColour {
    std::uint8_t blue = 0, green = 0, red = 0, alpha = 255;
};

/// The colour of the pixel at (`x`, `y`) (inside the picture), whatever its layout.
PictureColour pictureColourAt(const VideoPicture& picture, int x, int y);

/// Writes the part of the I420 `picture` that starts at (`left`, `top`) and is `width` x
/// `height` picture pixels (fractions allowed; clamped to the picture) as opaque BGRA pixels,
/// scaled to `outWidth` x `outHeight`, into `out`, whose rows are `outStride` bytes apart. Each
/// pixel written is the picture's colour where it lies, averaged over the picture pixels it
/// covers when it covers several. False (nothing written) when the picture is not I420 or it or
/// the output is unusable (a BGRA picture is drawn as it is).
bool convertPicturePart(const VideoPicture& picture, double left, double top, double width, double height,
                        std::uint8_t* out, int outWidth, int outHeight, std::size_t outStride);

} // namespace kestrevane::platform
