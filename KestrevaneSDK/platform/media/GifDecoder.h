#pragma once
// Reads a GIF (giflib): the canvas, every frame's placement and display time, and the loop
// count. Each frame's raster is decoded to check it, then dropped; no pixels are kept.
//
// Display times follow the platform's rule for GIFs: a frame delay under 0.011 s (including a
// missing or zero delay) is shown for 0.1 s.
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/ImageError.h"
#include "KestrevaneSDK/platform/media/ImagePixels.h"

namespace kestrevane::platform {

struct GifFrameInfo {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    /// The delay the file states, in seconds (0 when it states none).
    double statedDelay = 0;
    /// How long the frame is shown, in seconds (the minimum-delay rule applied).
    double delay = 0;

    friend bool operator==(const GifFrameInfo&, const GifFrameInfo&) = default;
};

struct GifInfo {
    /// The logical screen; when the file states 0 × 0, the box that holds every frame.
    int canvasWidth = 0;
    int canvasHeight = 0;
    /// At least one frame.
    std::vector<GifFrameInfo> frames;
    /// Repetitions from the looping extension: 0 = for ever; -1 = no looping extension.
    int loopCount = -1;

    /// Sum of the frames' display times.
    double duration() const;
};

class GifDecoder {
public:
    /// Delays under this many seconds are replaced by `kDefaultDelay`.
    static constexpr double kMinimumDelay = 0.011;
    static constexpr double kDefaultDelay = 0.1;

    /// The display time of a frame whose file states `statedSeconds`.
    static double effectiveDelay(double statedSeconds);

    /// True when the bytes start with a GIF signature.
    static bool looksLikeGif(const Data& bytes);

    /// Decodes the whole file. Fails with `corrupt` for damaged or truncated data or a file
    /// without frames, `tooLarge` for a canvas or frame over the decoder's pixel limit.
    static Result<GifInfo, ImageError> decode(const Data& bytes);

    /// The first frame as shown: placed on the canvas (transparent around it and where the
    /// frame says so). Fails as `decode` does.
    static Result<ImagePixels, ImageError> firstFramePixels(const Data& bytes);
};

} // namespace kestrevane::platform
