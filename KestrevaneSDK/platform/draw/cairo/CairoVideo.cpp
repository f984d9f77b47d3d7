// Video layers in a drawing: the decoded picture a layer shows, drawn where it lies (its
// pixels wrapped, not copied) and scaled by the layer's video gravity.
#include <algorithm>
#include <bit>
#include <climits>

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

} // namespace

void drawVideoLayer(Canvas& canvas, const SampleBufferDisplayLayer& layer) {
    const auto& frame = layer.displayedFrame();
    if (!frame) return;
    const Rect b = layer.bounds();
    if (b.isEmpty()) return;
    cairo_t* cr = canvas.cr();
    cairo_surface_t* surface = frame->picture ? surfaceOver(*frame->picture) : nullptr;
    if (!surface) {
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        setColor(cr, Color::black());
        cairo_fill(cr);
        return;
    }
    const double pw = frame->picture->width, ph = frame->picture->height;
    const Rect dest = placement(pw, ph, b, layer.videoGravity());
    cairo_save(cr);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(cr);
    cairo_translate(cr, dest.minX(), dest.minY());
    cairo_scale(cr, dest.width() / pw, dest.height() / ph);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The picture's edge pixels reach its edge, not fade out there.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_fill(cr);
    cairo_restore(cr);
    // The drawing holds no reference past the restore; the pixels stay the picture's.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

} // namespace kestrevane::platform::cairodraw
