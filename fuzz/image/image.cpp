// Pictures from the backend (covers, slide images, animated GIFs): every input decodes or is
// refused with an error, and no decoded picture (or canvas of an animation) is larger than
// the decoder's pixel limit.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/platform/media/AnimatedGif.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/media/ImageDecoder.h"

namespace {

using kestrevane::platform::ImageDecoder;

// Shared by the three decoding paths below; `what` names the path in the failure text. Sizes
// arrive as doubles, so one check serves them all.
void checkSize(double width, double height, const char* what) {
    FUZZ_CHECK(width > 0 && height > 0, std::string(what) + ": an empty picture was accepted");
    // Comes after the positivity check because converting a negative double to an unsigned integer
    // is undefined.
    FUZZ_CHECK(!ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)),
               std::string(what) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                   " is over the pixel limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestrevane::Data bytes(data, data + size);
    auto decoded = ImageDecoder::decode(bytes);
    if (decoded.isSuccess()) {
        checkSize(decoded.value().pixelWidth, decoded.value().pixelHeight, "decoder");
        FUZZ_CHECK(decoded.value().frameCount >= 1, "a picture without frames was accepted");
    }
    auto image = kestrevane::platform::Image::decode(bytes);
    // Both read the same bytes, so a picture accepted by one and refused by the other is a
    // failure, even though refusal by both is fine.
    FUZZ_CHECK(image.isSuccess() == decoded.isSuccess(), "the image and its decoder disagree");
    if (image.isSuccess()) checkSize(image.value()->pixelSize().width, image.value()->pixelSize().height, "image");
    auto gif = kestrevane::platform::AnimatedGif::decode(bytes);
    // A refusal here ends the run normally and is not compared with the results above.
    if (gif.isSuccess()) {
        // Must precede the `front()` below, which is undefined on an empty list.
        FUZZ_CHECK(!gif.value().frames().empty(), "an animation without frames was accepted");
        FUZZ_CHECK(gif.value().frames().size() == gif.value().delays().size(), "frames and delays differ in number");
        // Only the first frame is measured; later frames' sizes go unchecked.
        const auto frameSize = gif.value().frames().front()->pixelSize();
        checkSize(frameSize.width, frameSize.height, "animation");
    }
    return 0;
}
