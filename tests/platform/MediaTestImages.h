#pragma once
// Small images made with the codec libraries themselves, for the media tests.
#include <cstdint>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::testing::media {

Data makePng(int width, int height);
Data makeJpeg(int width, int height);
Data makeWebp(int width, int height, bool lossless);

struct GifFrameSpec {
    int width;
    int height;
    /// Hundredths of a second, as the file states it; negative = no control extension.
    int delayCentiseconds;
};
/// A GIF89a with a global palette, a looping extension (when `loopCount` >= 0) and the
/// frames given, each placed at the canvas origin.
Data makeGif(int canvasWidth, int canvasHeight, const std::vector<GifFrameSpec>& frames,
             int loopCount = 0);

/// An animated WebP (VP8X + ANIM + one ANMF per frame) of `frames` lossless frames.
Data makeAnimatedWebp(int width, int height, int frames);

/// A PNG signature, an IHDR chunk stating the given size, an empty IDAT and IEND.
Data makePngHeaderOnly(std::uint32_t width, std::uint32_t height);

} // namespace kestrevane::testing::media
