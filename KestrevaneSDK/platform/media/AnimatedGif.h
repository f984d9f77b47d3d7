#pragma once
// An animated GIF as the SDK shows it: one image per frame (each the size of the GIF's
// canvas), each frame's display time, the loop count and the total duration, and the animated
// image built from them. Display times follow the platform's rule: a frame delay under
// 0.011 s is shown for 0.1 s. Decoding runs on the calling thread.
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/media/ImageError.h"

namespace kestrevane::platform {

class AnimatedGif {
public:
    /// Decodes GIF bytes; fails as GifDecoder does (and with `unknownFormat` for non-GIF bytes).
    static Result<AnimatedGif, ImageError> decode(const Data& bytes, double scale = 1);

    const std::vector<Image::Pointer>& frames() const { return frames_; }
    /// Display time of each frame, in seconds, in frame order.
    const std::vector<double>& delays() const { return delays_; }
    /// Sum of the delays.
    double duration() const;
    /// 0 = loops for ever; -1 = the file has no looping extension (played once).
    int loopCount() const { return loopCount_; }
    /// `Image::animatedImage(frames(), duration())`.
    Image::Pointer animatedImage() const;

private:
    std::vector<Image::Pointer> frames_;
    std::vector<double> delays_;
    int loopCount_ = -1;
};

} // namespace kestrevane::platform
