// Video layers in a drawing: the decoded picture a layer shows, drawn where it lies and scaled
// by the layer's video gravity. A BGRA picture's pixels are wrapped, not copied; an I420
// picture's part that shows is converted at the size it shows at (in the drawing's pixels, and
// no larger than the picture), then placed as a BGRA one.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "KestrevaneSDK/platform/draw/cairo/CairoDrawing.h"

namespace kestrevane::platform::cairodraw {

namespace {

// Where a picture of `width` x `height` pixels goes in `box` for a gravity.
Rect placement(double width, double height, const Rect& box, LayerVideoGravity gravity) {
    if (gravity == LayerVideoGravity::resize) return box;
    const double sx = box.width() / width, sy = box.height() / height;
    const double s = gravity == LayerVideoGravity::resizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
    const double w = width * s, h = height * s;
    return Rect(box.minX() + (box.width() - w) / 2, box.minY() + (box.height() - h) / 2, w, h);
}

// The picture's pixels as an image surface over them (opaque BGRA is Cairo's 24-bit format on
// this machine's byte order); null when they do not make one.
cairo_surface_t* surfaceOver(const VideoPicture& picture) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    if (!picture.bytes || picture.width <= 0 || picture.height <= 0 || picture.stride > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    const int stride = static_cast<int>(picture.stride);
    if (stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, picture.width) || stride % 4 != 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(picture.bytes),
                                                                   CAIRO_FORMAT_RGB24, picture.width, picture.height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// The most pixels along a side of the converted part of an I420 picture.
constexpr int kLargestConvertedSide = 4096;

// Draws the part of `surface` (of `width` x `height` pixels) that holds the picture's part
// `shown` (in the layer's coordinates) into `shown`.
void paintPart(cairo_t* cr, cairo_surface_t* surface, double width, double height, const Rect& shown, const Rect& box) {
    cairo_save(cr);
    cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
    cairo_clip(cr);
    cairo_translate(cr, shown.minX(), shown.minY());
    cairo_scale(cr, shown.width() / width, shown.height() / height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The picture's edge pixels reach its edge, not fade out there.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// An I420 picture: the part of `dest` (where the whole picture goes) that `box` shows, converted
// at the size it has in the drawing's pixels. False when there is nothing to draw from it.
bool drawConverted(cairo_t* cr, const VideoPicture& picture, const Rect& dest, const Rect& box) {
    const Rect shown = dest.intersection(box);
    if (shown.isEmpty() || dest.isEmpty()) return true;
    double deviceWidth = shown.width(), deviceHeight = shown.height();
    cairo_user_to_device_distance(cr, &deviceWidth, &deviceHeight);
    // The picture's part that shows, in its own pixels.
    const double sx = picture.width / dest.width(), sy = picture.height / dest.height();
    const double left = (shown.minX() - dest.minX()) * sx, top = (shown.minY() - dest.minY()) * sy;
    const double partWidth = shown.width() * sx, partHeight = shown.height() * sy;
    auto side = [](double device, double part) {
        const double wanted = std::min(std::abs(device), part);
        if (!std::isfinite(wanted)) return 1;
        return std::clamp(static_cast<int>(std::ceil(wanted - 1e-6)), 1, kLargestConvertedSide);
    };
    const int width = side(deviceWidth, partWidth), height = side(deviceHeight, partHeight);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (stride <= 0) return false;
    // The pixels are converted into memory the drawing thread keeps for the next picture (a
    // frame-sized block made anew for each would be faulted in page by page every time), let
    // go when the thread ends: the thread-exit destructor is wanted here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wexit-time-destructors"
#endif
    thread_local std::vector<unsigned char> scratch;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (scratch.size() < bytes) scratch.resize(bytes);
    if (!convertPicturePart(picture, left, top, partWidth, partHeight, scratch.data(), width, height,
                            static_cast<std::size_t>(stride)))
        return false;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(scratch.data(), CAIRO_FORMAT_RGB24, width, height, stride);
    const bool made = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (made) paintPart(cr, surface, width, height, shown, box);
    // Nothing refers to the scratch memory past this.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return made;
}

} // namespace

void drawVideoLayer(Canvas& canvas, const SampleBufferDisplayLayer& layer) {
    const auto& frame = layer.displayedFrame();
    if (!frame) return;
    const Rect b = layer.bounds();
    if (b.isEmpty()) return;
    cairo_t* cr = canvas.cr();
    auto drawBlack = [&] {
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        setColor(cr, Color::black());
        cairo_fill(cr);
    };
    if (frame->picture && frame->picture->format == VideoPicture::Format::i420) {
        const auto& picture = *frame->picture;
        if (picture.width <= 0 || picture.height <= 0 ||
            !drawConverted(cr, picture, placement(picture.width, picture.height, b, layer.videoGravity()), b))
            drawBlack();
        return;
    }
    cairo_surface_t* surface = frame->picture ? surfaceOver(*frame->picture) : nullptr;
    if (!surface) {
        drawBlack();
        return;
    }
    const double pw = frame->picture->width, ph = frame->picture->height;
    paintPart(cr, surface, pw, ph, placement(pw, ph, b, layer.videoGravity()), b);
    // The drawing holds no reference past the restore; the pixels stay the picture's.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

} // namespace kestrevane::platform::cairodraw
