/*
 * Works out a size and a scale for a plain, rotated or fitted image and hands both to
 * platform::Image::rendered. One shared predicate rejects sizes without area before anything is
 * rendered; the first two operations then answer nullptr, while resizing returns its input.
 */
#include "KestrevaneSDK/util/UIImage.h"

#include <cmath>

#include "KestrevaneSDK/platform/ui/Screen.h"

namespace kestrevane {

namespace {

bool drawable(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

} // namespace

platform::Image::Pointer UIImage::imageWithColor(const platform::Color&, platform::Size size) {
    // The stand-in keeps no pixels: the picture is its size and scale.
    if (!drawable(size.width, size.height)) return nullptr;
    return platform::Image::rendered({size.width, size.height}, platform::Screen::main().scale());
}

platform::Image::Pointer rotate(const platform::Image::Pointer& image, float radians) {
    if (!image) return nullptr;
    const auto size = image->size();
    const double angle = static_cast<double>(radians);
    // Absolute values keep both sides positive in every quadrant. A 100 × 50 image at 45 degrees
    // needs 150 × 0.7071 = 106.07 each way, floored to 106 × 106.
    const double c = std::abs(std::cos(angle));
    const double s = std::abs(std::sin(angle));
    const double width = std::floor(size.width * c + size.height * s);
    const double height = std::floor(size.width * s + size.height * c);
    if (!drawable(width, height)) return nullptr;
    return platform::Image::rendered({width, height}, image->scale());
}

platform::Image::Pointer resizeImage(const platform::Image::Pointer& image, platform::Size targetSize) {
    if (!image) return image;
    const auto size = image->size();
    if (!drawable(size.width, size.height) || !drawable(targetSize.width, targetSize.height)) return image;
    const double widthRatio = targetSize.width / size.width;
    const double heightRatio = targetSize.height / size.height;
    // The smaller ratio makes both sides fit: 400 × 200 into 100 × 100 has ratios 0.25 and 0.5,
    // giving 100 × 50.
    const double ratio = heightRatio < widthRatio ? heightRatio : widthRatio;
    const double width = size.width * ratio;
    const double height = size.height * ratio;
    if (!drawable(width, height)) return image;
    return platform::Image::rendered({width, height}, 1.0);
}

} // namespace kestrevane
