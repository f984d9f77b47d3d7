/*
 * Reads rendered images pixel by pixel to answer questions about colour, area and difference.
 * Areas and boxes are given in points, and the image's scale converts them to pixels and back.
 */
#include "testing/platform/draw/PictureProbe.h"

#include <algorithm>
#include <cmath>

namespace kestrevane::testing {

using platform::Color;
using platform::Rect;
using platform::RenderedImage;

bool colorNear(const Color& a, const Color& b, double tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

Color colorAt(const RenderedImage& image, double x, double y) { return image.pixelAtPoint(x, y); }

double shareNear(const RenderedImage& image, const Rect& area, const Color& color, double tolerance) {
    const double s = image.scale();
    // Edges round outwards and are then clipped to the image, so a partly covered pixel counts in
    // full: at scale 2, x from 10.3 to 20.2 covers pixels 20 to 40.
    const int x0 = std::max(0, static_cast<int>(std::floor(area.minX() * s)));
    const int y0 = std::max(0, static_cast<int>(std::floor(area.minY() * s)));
    const int x1 = std::min(image.width(), static_cast<int>(std::ceil(area.maxX() * s)));
    const int y1 = std::min(image.height(), static_cast<int>(std::ceil(area.maxY() * s)));
    long total = 0, near = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            ++total;
            if (colorNear(image.pixel(x, y), color, tolerance)) ++near;
        }
    }
    // An area wholly outside the picture has no pixels and gives 0 instead of dividing by zero.
    return total == 0 ? 0 : static_cast<double>(near) / static_cast<double>(total);
}

Rect boxOf(const RenderedImage& image, const std::function<bool(const Color&)>& match) {
    // The box starts inside out, so the first match sets all four edges, and x1 still at -1 means
    // nothing matched.
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!match(image.pixel(x, y))) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return Rect::null();
    const double s = image.scale();
    // The + 1 takes in the last pixel's far edge: matches from x 4 to 7 at scale 2 give x 2 and
    // width 2.
    return Rect(x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s);
}

double largestDifference(const RenderedImage& a, const RenderedImage& b) {
    // This check also protects the loop below, which indexes both buffers by the length of the
    // first.
    if (a.width() != b.width() || a.height() != b.height()) return 1;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba().size(); ++i) {
        largest = std::max(largest, std::abs(static_cast<int>(a.rgba()[i]) - static_cast<int>(b.rgba()[i])));
    }
    return largest / 255.0;
}

} // namespace kestrevane::testing
