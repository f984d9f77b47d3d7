#pragma once
// An immutable picture: its size in points, the scale that maps points to pixels, the format
// it was decoded from and, for an animated image, its frames and total duration. Images are
// shared as `std::shared_ptr<const Image>`; every factory returns nullptr (or a failure) when
// there is no picture. Decoding happens on the calling thread; all members are safe to call
// from any thread.
//
// The pixels themselves are not kept: the SDK only needs to know that an image is valid, how
// large it is and how it animates. A decoded image keeps the bytes it came from, so that a
// drawing of it can decode its pixels when one is asked for.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/ImageError.h"
#include "KestrevaneSDK/platform/media/ImageFormat.h"
#include "KestrevaneSDK/platform/media/ImageSize.h"

namespace kestrevane::platform {

class Image {
public:
    using Pointer = std::shared_ptr<const Image>;

    /// How a view draws the image: as it is, or as a mask filled with the view's tint colour.
    enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };

    /// Decodes PNG, JPEG, GIF or WebP bytes. `scale` (> 0, else 1) maps pixels to points.
    /// A GIF or animated WebP decoded this way is a still image of its first frame that
    /// remembers how many frames its source holds (see AnimatedGif for the animation).
    static Result<Pointer, ImageError> decode(const Data& bytes, double scale = 1);
    /// As `decode`, nullptr for bytes that are no image.
    static Pointer fromData(const Data& bytes, double scale = 1);
    /// Reads and decodes a file (synchronous I/O: keep it off the main queue for large
    /// files). A name ending in "@2x" or "@3x" before its extension gives scale 2 or 3.
    /// nullptr when the file is missing, unreadable or no image.
    static Pointer contentsOfFile(const std::string& path);
    /// The scale that a file name states: 2 for "name@2x.png", 3 for "name@3x.png", else 1.
    static double scaleFromFileName(std::string_view path);

    /// An image of the library's bundle (or one registered with `registerNamed`); nullptr for
    /// an unknown name. The bundle holds "like", "likeSelected", "dislike", "dislikeSelected",
    /// "bookmark", "bookmarkSelected", "share", "shareSelected", "sound", "soundSelected",
    /// "closeIcon", "refreshIcon", "goodsClose" and "EditorIcon": PNGs at 3x, white on
    /// transparent.
    static Pointer named(const std::string& name);
    /// Makes `named(name)` answer `image` (nullptr removes a registered name; the bundle's
    /// own images cannot be removed, only replaced). Process-wide, thread-safe.
    static void registerNamed(const std::string& name, Pointer image);

    /// A picture made in memory (drawn) with a size in points; nullptr for an empty size.
    static Pointer rendered(ImageSize pointSize, double scale = 1);
    /// An animated image of `frames` shown over `duration` seconds. Its size and scale are
    /// the first frame's. nullptr when there are no frames or a frame is null.
    static Pointer animatedImage(std::vector<Pointer> frames, double duration);

    /// Size in points (pixels divided by the scale).
    ImageSize size() const;
    ImageSize pixelSize() const { return pixelSize_; }
    double scale() const { return scale_; }
    ImageFormat format() const { return format_; }
    /// Frames in the encoded source (1 for a still picture).
    std::size_t sourceFrameCount() const { return sourceFrameCount_; }
    /// The frames of an animated image; empty for a still one.
    const std::vector<Pointer>& images() const { return frames_; }
    /// Seconds one pass of the animation lasts; 0 for a still image.
    double duration() const { return duration_; }
    RenderingMode renderingMode() const { return renderingMode_; }
    /// The bundle name for images from `named`, empty otherwise.
    const std::string& name() const { return name_; }
    /// The encoded bytes the image was decoded from (PNG, JPEG, GIF or WebP); null for an
    /// image made in memory or assembled from frames.
    const std::shared_ptr<const Data>& encodedData() const { return encoded_; }

    /// The same picture drawn with another rendering mode (`alwaysTemplate` draws it tinted).
    Pointer withRenderingMode(RenderingMode mode) const;

    // Use the factories; the constructor is public only for std::make_shared.
    struct Parts {
        ImageFormat format = ImageFormat::rendered;
        ImageSize pixelSize;
        double scale = 1;
        std::size_t sourceFrameCount = 1;
        std::vector<Pointer> frames;
        double duration = 0;
        RenderingMode renderingMode = RenderingMode::automatic;
        std::string name;
        std::shared_ptr<const Data> encoded;
    };
    struct Token {
    private:
        Token() = default;
        friend class Image;
    };
    Image(Token, Parts parts);

private:
    static Pointer make(Parts parts);

    ImageFormat format_;
    ImageSize pixelSize_;
    double scale_;
    std::size_t sourceFrameCount_;
    std::vector<Pointer> frames_;
    double duration_;
    RenderingMode renderingMode_;
    std::string name_;
    std::shared_ptr<const Data> encoded_;
};

} // namespace kestrevane::platform
