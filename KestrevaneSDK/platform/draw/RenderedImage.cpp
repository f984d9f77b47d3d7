/*
 * Holds a picture's pixels either as RGBA bytes or as premultiplied words, and reads, converts and
 * encodes them. Single pixels are converted straight from the words, while PNG encoding goes
 * through the full RGBA buffer, which is built once and then kept. Failures of encoding or of
 * writing the file come back as a DrawError.
 */
#include "KestrevaneSDK/platform/draw/RenderedImage.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::platform {

// Exactly one form is the source: with argb set, rgba stays empty until the conversion has run;
// with argb null, rgba is filled by the constructor.
struct RenderedImage::Pixels {
    // Premultiplied ARGB words; null when the picture was given as RGBA bytes.
    std::shared_ptr<const std::uint32_t[]> argb;
    // Lives beside the buffer it guards, so copies of the picture sharing these pixels also share
    // the single conversion.
    std::once_flag converted;
    std::vector<std::uint8_t> rgba;
};

namespace {

// A premultiplied ARGB word as plain red, green, blue and alpha.
void unpremultiply(std::uint32_t v, std::uint8_t* out) {
    const std::uint32_t a = v >> 24;
    // Opaque pixels need no division, and alpha 0 must be handled apart because the code below
    // divides by it.
    if (a == 255) {
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
        out[3] = 255;
        return;
    }
    if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
    // The cap handles a channel larger than its alpha, such as 200 at alpha 128, which would give
    // 398 and wrap in a byte.
    out[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
    out[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
    out[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((v & 0xFF) * 255 + a / 2) / a));
    out[3] = static_cast<std::uint8_t>(a);
}

bool hasArea(int width, int height) { return width > 0 && height > 0; }

} // namespace

RenderedImage::RenderedImage(int width, int height, std::vector<std::uint8_t> rgba, double scale,
                             std::vector<std::string> notes)
    : RenderedImage(width, height, scale, std::move(notes), std::make_shared<Pixels>()) {
    pixels_->rgba = std::move(rgba);
    // Uses the members, not the arguments, since those are already set to 0 when either side is
    // not positive. Widening before multiplying keeps the product out of int arithmetic.
    pixels_->rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
}

// If one side is not positive both become 0, so 4 by 0 is stored as 0 by 0. A scale that is not
// finite or not positive becomes 1.
RenderedImage::RenderedImage(int width, int height, double scale, std::vector<std::string> notes,
                             std::shared_ptr<Pixels> pixels)
    : width_(hasArea(width, height) ? width : 0),
      height_(hasArea(width, height) ? height : 0),
      scale_(std::isfinite(scale) && scale > 0 ? scale : 1),
      notes_(std::move(notes)),
      pixels_(std::move(pixels)) {}

RenderedImage RenderedImage::fromPremultiplied(int width, int height, std::shared_ptr<const std::uint32_t[]> argb,
                                               double scale, std::vector<std::string> notes) {
    // Without words to read, the picture becomes an empty one that keeps its notes, so later reads
    // never meet a size without pixels behind it.
    if (!argb || !hasArea(width, height)) return RenderedImage(0, 0, {}, scale, std::move(notes));
    auto pixels = std::make_shared<Pixels>();
    pixels->argb = std::move(argb);
    return RenderedImage(width, height, scale, std::move(notes), std::move(pixels));
}

const std::vector<std::uint8_t>& RenderedImage::rgba() const {
    Pixels& p = *pixels_;
    if (p.argb) {
        // Threads asking at the same time wait here until one has filled the buffer; afterwards it
        // is not changed, so the returned reference can be read without a lock.
        std::call_once(p.converted, [&] {
            const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            p.rgba.resize(count * 4);
            std::uint8_t* out = p.rgba.data();
            const std::uint32_t* in = p.argb.get();
            for (std::size_t i = 0; i < count; ++i, out += 4) unpremultiply(in[i], out);
        });
    }
    return p.rgba;
}

Color RenderedImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    std::uint8_t px[4];
    // Converts just this word, so looking at a few pixels does not build the whole RGBA buffer.
    if (pixels_->argb) unpremultiply(pixels_->argb[at], px);
    else std::memcpy(px, pixels_->rgba.data() + at * 4, 4);
    return Color::rgba(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, px[3] / 255.0);
}

// Rounds down before the cast: at scale 2, x = 1.75 falls in pixel 3, and x = -0.25 gives -1,
// which is outside, where a bare cast would give 0.
Color RenderedImage::pixelAtPoint(double x, double y) const {
    return pixel(static_cast<int>(std::floor(x * scale_)), static_cast<int>(std::floor(y * scale_)));
}

Result<Data, DrawError> RenderedImage::pngData() const {
    using R = Result<Data, DrawError>;
    if (width_ == 0 || height_ == 0) return R::failure({DrawError::Kind::writeFailed, "an empty picture has no PNG"});
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes the bytes.
    // The row stride of 0 means rows are packed without gaps.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba().data(), 0, nullptr)) {
        return R::failure({DrawError::Kind::writeFailed, std::string("PNG: ") + image.message});
    }
    Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba().data(), 0, nullptr)) {
        return R::failure({DrawError::Kind::writeFailed, std::string("PNG: ") + image.message});
    }
    // The second call sets size to the bytes it wrote, so the buffer is cut to that length.
    out.resize(size);
    return R::success(std::move(out));
}

Result<std::string, DrawError> RenderedImage::writePNG(const std::string& path) const {
    using R = Result<std::string, DrawError>;
    auto png = pngData();
    if (png.isFailure()) return R::failure(png.error());
    FileError error;
    if (!FileManager::defaultManager().writeData(png.value(), path, true, &error)) {
        return R::failure({DrawError::Kind::writeFailed, "cannot write " + path + ": " + error.message});
    }
    return R::success(path);
}

} // namespace kestrevane::platform
