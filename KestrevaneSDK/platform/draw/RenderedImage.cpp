#include "KestrevaneSDK/platform/draw/RenderedImage.h"

#include <png.h>

#include <cmath>
#include <cstring>

#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::platform {

RenderedImage::RenderedImage(int width, int height, std::vector<std::uint8_t> rgba, double scale,
                             std::vector<std::string> notes)
    : width_(width > 0 && height > 0 ? width : 0),
      height_(width > 0 && height > 0 ? height : 0),
      scale_(std::isfinite(scale) && scale > 0 ? scale : 1),
      rgba_(std::move(rgba)),
      notes_(std::move(notes)) {
    rgba_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
}

Color RenderedImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    const std::uint8_t* px =
        rgba_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    return Color::rgba(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, px[3] / 255.0);
}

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
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba_.data(), 0, nullptr)) {
        return R::failure({DrawError::Kind::writeFailed, std::string("PNG: ") + image.message});
    }
    Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba_.data(), 0, nullptr)) {
        return R::failure({DrawError::Kind::writeFailed, std::string("PNG: ") + image.message});
    }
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
