/*
 * Turns the frame list of a decoded GIF into two parallel lists, images and display times, from
 * which the duration and the animated image are computed on request.
 */
#include "KestrevaneSDK/platform/media/AnimatedGif.h"

#include "KestrevaneSDK/platform/media/GifDecoder.h"

namespace kestrevane::platform {

Result<AnimatedGif, ImageError> AnimatedGif::decode(const Data& bytes, double scale) {
    using R = Result<AnimatedGif, ImageError>;
    auto info = GifDecoder::decode(bytes);
    if (info.isFailure()) return R::failure(info.error());
    // The canvas is divided by the scale, so zero or less falls back to 1. A canvas 300 pixels
    // wide at scale 3 becomes 100 points.
    if (scale <= 0) scale = 1;
    const GifInfo& gif = info.value();
    // One canvas-sized frame image serves every frame: they differ only in pixels, which are
    // not kept.
    Image::Pointer frame = Image::rendered(
        {gif.canvasWidth / scale, gif.canvasHeight / scale}, scale);
    AnimatedGif animation;
    animation.loopCount_ = gif.loopCount;
    for (const auto& each : gif.frames) {
        animation.frames_.push_back(frame);
        animation.delays_.push_back(each.delay);
    }
    return R::success(std::move(animation));
}

double AnimatedGif::duration() const {
    double total = 0;
    for (double delay : delays_) total += delay;
    return total;
}

Image::Pointer AnimatedGif::animatedImage() const { return Image::animatedImage(frames_, duration()); }

} // namespace kestrevane::platform
