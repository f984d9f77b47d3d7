// Images in a drawing: decoded pixels kept as Cairo surfaces (a small cache shared by
// renders), content modes, template tinting, and what stands for an image without pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "KestrevaneSDK/platform/draw/cairo/CairoDrawing.h"
#include "KestrevaneSDK/platform/media/ImagePixels.h"

namespace kestrevane::platform::cairodraw {

namespace {

// Decoded pictures by the encoded bytes they came from. Entries whose bytes are gone are
// dropped; past the byte limit the least recently used go first.
class SurfaceCache {
public:
    static SurfaceCache& shared() {
        // The first call builds the cache, and C++ runs that construction once even when several
        // threads arrive together. Nothing deletes it, so no exit-time destructor releases
        // surfaces.
        static SurfaceCache* cache = new SurfaceCache; // lives for the process
        return *cache;
    }

    /// A new reference to the decoded picture, or null when the bytes are no picture.
    cairo_surface_t* surface(const std::shared_ptr<const Data>& bytes) {
        if (!bytes || bytes->empty()) return nullptr;
        // The lock is held through decoding as well, so two threads asking for the same bytes
        // decode them once; requests for other pictures wait meanwhile.
        std::lock_guard lock(mutex_);
        ++useClock_;
        auto it = entries_.find(bytes.get());
        // The key is a bare address, which a new Data may reuse after the old one is freed. A hit
        // therefore counts only when the entry's weak source still leads to this very object.
        if (it != entries_.end() && it->second.source.lock() == bytes) {
            it->second.lastUse = useClock_;
            // Bytes that failed to decode stay as an entry with a null surface, so a bad picture
            // is not decoded again on each draw.
            return it->second.surface ? cairo_surface_reference(it->second.surface) : nullptr;
        }
        // The stale entry has to go first: emplace leaves an existing key as it is, so the new
        // surface would not be stored.
        if (it != entries_.end()) drop(it);
        Entry entry;
        entry.source = bytes;
        entry.lastUse = useClock_;
        entry.surface = decode(*bytes);
        if (entry.surface) {
            // The cost is counted in real memory, row padding included: a 100 × 50 picture with a
            // 400-byte stride counts as 20,000 bytes.
            entry.bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(entry.surface)) *
                          static_cast<std::size_t>(cairo_image_surface_get_height(entry.surface));
        }
        total_ += entry.bytes;
        // The caller's reference is taken before trim(), which may drop the entry just added when
        // that picture alone exceeds the limit. The surface then lives on through the caller's
        // reference.
        cairo_surface_t* result = entry.surface ? cairo_surface_reference(entry.surface) : nullptr;
        entries_.emplace(bytes.get(), std::move(entry));
        trim();
        return result;
    }

private:
    // 96 MiB, or 100,663,296 bytes of decoded pixels. A 6000 × 5000 picture needs 120,000,000 and
    // so is returned but not kept.
    static constexpr std::size_t kLimit = 96u << 20;

    // Holds one reference to its surface, given back in drop(). The source is weak so that the
    // cache does not keep encoded bytes alive.
    struct Entry {
        std::weak_ptr<const Data> source;
        cairo_surface_t* surface = nullptr;
        std::size_t bytes = 0;
        std::uint64_t lastUse = 0;
    };

    // Returns a surface the caller owns, or null on failure. Cairo reports a failed creation
    // through an error surface rather than a null pointer, hence the status test and the destroy
    // on that path.
    static cairo_surface_t* decode(const Data& bytes) {
        auto pixels = ImagePixels::decode(bytes);
        if (pixels.isFailure()) return nullptr;
        const ImagePixels& p = pixels.value();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        // Cairo requires a flush before its pixels are touched directly and a mark_dirty
        // afterwards; without them it may work from stale contents.
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < p.height; ++y) {
            // Rows are found by Cairo's stride, while the input rows are packed at width × 4
            // bytes. The widening casts keep the offsets of large pictures from overflowing int.
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            const std::uint8_t* in = p.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * 4;
            for (int x = 0; x < p.width; ++x, in += 4) {
                const std::uint32_t a = in[3];
                // Cairo expects colors premultiplied by alpha, and adding 127 rounds the division
                // to nearest. A channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
                const std::uint32_t r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255, b = (in[2] * a + 127) / 255;
                // ARGB32 is defined as a native-endian 32-bit word, so building it with shifts is
                // right on either byte order.
                row[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(surface);
        return surface;
    }

    // Call with the mutex held. The size is subtracted before the erase, which invalidates the
    // iterator; total_ must equal the sum of the entries' bytes or the limit drifts.
    void drop(std::unordered_map<const Data*, Entry>::iterator it) {
        total_ -= it->second.bytes;
        if (it->second.surface) cairo_surface_destroy(it->second.surface);
        entries_.erase(it);
    }

    void trim() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            // The successor is taken before drop() erases the current entry; erasing from an
            // unordered_map leaves other iterators valid.
            auto next = std::next(it);
            if (it->second.source.expired()) drop(it);
            it = next;
        }
        // The entry just added has the highest clock value, so it goes last, after the older ones
        // have been dropped.
        while (total_ > kLimit && !entries_.empty()) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            drop(oldest);
        }
    }

    std::mutex mutex_;
    std::unordered_map<const Data*, Entry> entries_;
    std::size_t total_ = 0;
    std::uint64_t useClock_ = 0;
};

// Releases its one reference at scope end, which covers the early returns in its users. It must
// stay the sole owner: a copy would release the same reference again.
struct SurfaceRef {
    cairo_surface_t* surface;
    ~SurfaceRef() {
        if (surface) cairo_surface_destroy(surface);
    }
};

// Where an image of `size` goes in `box` for a content mode.
Rect placement(Size size, const Rect& box, ContentMode mode) {
    const double w = size.width, h = size.height;
    // fx and fy say what share of the spare space lies before the picture. In a box 100 wide, a
    // picture 60 wide at 0.5 starts at 20; one 140 wide starts at -20 and overhangs both sides
    // equally.
    auto at = [&](double fx, double fy, double width, double height) {
        return Rect(box.minX() + (box.width() - width) * fx, box.minY() + (box.height() - height) * fy, width, height);
    };
    switch (mode) {
    case ContentMode::scaleToFill:
    case ContentMode::redraw: return box;
    case ContentMode::scaleAspectFit: {
        // The smaller ratio keeps the whole picture inside: 200 × 100 in a 100 × 100 box gives s =
        // 0.5, so 100 × 50 placed 25 down. The size must not be zero, which drawImage checks
        // beforehand.
        const double s = std::min(box.width() / w, box.height() / h);
        return at(0.5, 0.5, w * s, h * s);
    }
    case ContentMode::scaleAspectFill: {
        // The larger ratio covers the box: 200 × 100 in a 100 × 100 box gives s = 1 and starts at
        // -50. The overhang is not clipped here.
        const double s = std::max(box.width() / w, box.height() / h);
        return at(0.5, 0.5, w * s, h * s);
    }
    case ContentMode::center: return at(0.5, 0.5, w, h);
    case ContentMode::top: return at(0.5, 0, w, h);
    case ContentMode::bottom: return at(0.5, 1, w, h);
    case ContentMode::left: return at(0, 0.5, w, h);
    case ContentMode::right: return at(1, 0.5, w, h);
    case ContentMode::topLeft: return at(0, 0, w, h);
    case ContentMode::topRight: return at(1, 0, w, h);
    case ContentMode::bottomLeft: return at(0, 1, w, h);
    case ContentMode::bottomRight: return at(1, 1, w, h);
    }
    return box;
}

// The bundle's icons, which ship without pixels here, as symbols.
const char* bundleSymbol(const std::string& name) {
    static const std::pair<const char*, const char*> kSymbols[] = {
        {"like", "\u2661"},          {"likeSelected", "\u2665"},     {"dislike", "\u2717"},
        {"dislikeSelected", "\u2718"}, {"bookmark", "\u2606"},       {"bookmarkSelected", "\u2605"},
        {"share", "\u21EA"},         {"shareSelected", "\u21EA"},    {"sound", "\u266A"},
        {"soundSelected", "\u2298"}, {"closeIcon", "\u2715"},        {"refreshIcon", "\u21BB"},
        {"goodsClose", "\u2715"},    {"EditorIcon", "\u270E"},
    };
    for (const auto& [bundleName, symbol] : kSymbols) {
        if (name == bundleName) return symbol;
    }
    return nullptr;
}

void drawSymbol(Canvas& canvas, const char* symbol, const Rect& box, const Color& color) {
    cairo_t* cr = canvas.cr();
    PangoLayout* layout = canvas.symbolLayout(symbol, std::max(1.0, std::min(box.width(), box.height()) * 0.8));
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    // Centers the ink, the marks really drawn, rather than the logical box, whose ascent and side
    // bearings would push a symbol off center. Pango units are divided by PANGO_SCALE to get
    // drawing units.
    const double x = box.midX() - (ink.x + ink.width / 2.0) / PANGO_SCALE;
    const double y = box.midY() - (ink.y + ink.height / 2.0) / PANGO_SCALE;
    // A dark halo keeps a light symbol readable on light backgrounds.
    cairo_save(cr);
    for (const auto& [dx, dy] : {std::pair{0.6, 0.6}, std::pair{-0.6, -0.6}}) {
        cairo_move_to(cr, x + dx, y + dy);
        // The halo's opacity follows the symbol's, so a faded symbol does not leave a strong
        // shadow.
        setColor(cr, Color::black(), 0.35 * color.a);
        pango_cairo_update_layout(cr, layout);
        pango_cairo_show_layout(cr, layout);
    }
    cairo_move_to(cr, x, y);
    setColor(cr, color);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

void drawPlaceholder(cairo_t* cr, const Rect& box) {
    cairo_save(cr);
    cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
    setColor(cr, Color::white(0.85), 0.6);
    // The path is preserved so that the same rectangle can be stroked as the border.
    cairo_fill_preserve(cr);
    setColor(cr, Color::white(0.55));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, box.minX(), box.minY());
    cairo_line_to(cr, box.maxX(), box.maxY());
    cairo_move_to(cr, box.maxX(), box.minY());
    cairo_line_to(cr, box.minX(), box.maxY());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Pictures scaled to the pixel size they were last drawn at, so a picture drawn again at that
// size (an icon in every frame) is copied, not filtered down again. An entry holds a reference
// to the decoded picture it was made from, so its key cannot come to name another picture.
class ScaledCache {
public:
    static ScaledCache& shared() {
        static ScaledCache* cache = new ScaledCache; // lives for the process
        return *cache;
    }

    /// Pictures up to this many pixels once scaled are kept; larger ones are drawn directly.
    static constexpr int kMostPixels = 512 * 512;

    /// A new reference to `source` scaled to width × height pixels, or null.
    cairo_surface_t* scaled(cairo_surface_t* source, int width, int height) {
        std::lock_guard lock(mutex_);
        ++useClock_;
        for (auto& entry : entries_) {
            // Matching by pointer is enough because each entry's own reference keeps its source
            // from being freed and its address reused.
            if (entry.source == source && entry.width == width && entry.height == height) {
                entry.lastUse = useClock_;
                return cairo_surface_reference(entry.scaled);
            }
        }
        cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(made);
            return nullptr;
        }
        cairo_t* cr = cairo_create(made);
        cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(source),
                    static_cast<double>(height) / cairo_image_surface_get_height(source));
        cairo_set_source_surface(cr, source, 0, 0);
        // The filter belongs to the pattern that cairo_set_source_surface has just made, so it
        // must be set after that call and before painting.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(made);
        if (entries_.size() >= kEntries) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
            // Both references are released by hand, then the last entry is copied over the slot.
            // Entry is plain data, so neither the copy nor pop_back changes a reference count, and
            // the vector's order carries no meaning.
            cairo_surface_destroy(oldest->source);
            cairo_surface_destroy(oldest->scaled);
            *oldest = entries_.back();
            entries_.pop_back();
        }
        // The creation reference of the new surface passes to the entry, and the caller gets a
        // second one, so a later eviction cannot free what is being drawn.
        entries_.push_back({cairo_surface_reference(source), made, width, height, useClock_});
        return cairo_surface_reference(made);
    }

private:
    // At the pixel limit above, 64 entries of 4 bytes a pixel come to at most 64 MiB of scaled
    // copies, besides the source pictures they hold.
    static constexpr std::size_t kEntries = 64;
    struct Entry {
        cairo_surface_t* source;
        cairo_surface_t* scaled;
        int width, height;
        std::uint64_t lastUse;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t useClock_ = 0;
};

// Draws a picture already at its pixel size when the drawing is not rotated or skewed and the
// picture covers whole pixels: the scaled copy is kept, so only the first drawing filters it.
bool paintScaledCopy(cairo_t* cr, cairo_surface_t* surface, const Rect& dest, std::optional<Color> tint) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Rotation, skew and mirroring are turned away, since a scaled copy laid down without a
    // transform could not show them.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    const double width = dest.width() * m.xx, height = dest.height() * m.yy;
    const double roundWidth = std::round(width), roundHeight = std::round(height);
    // Sizes are judged in device pixels: 24 units at a scale of 2 make 48. The product is tested
    // as a double, before the casts, so huge sizes cannot overflow int.
    if (std::abs(width - roundWidth) > 0.01 || std::abs(height - roundHeight) > 0.01 || roundWidth < 1 ||
        roundHeight < 1 || roundWidth * roundHeight > ScaledCache::kMostPixels)
        return false;
    const int w = static_cast<int>(roundWidth), h = static_cast<int>(roundHeight);
    const bool sameSize = w == cairo_image_surface_get_width(surface) && h == cairo_image_surface_get_height(surface);
    cairo_surface_t* shown = sameSize ? cairo_surface_reference(surface) : ScaledCache::shared().scaled(surface, w, h);
    if (!shown) return false;
    // The corner is carried through the matrix by hand, because the identity matrix set next drops
    // both the scale and the translation.
    const double x = m.xx * dest.minX() + m.x0, y = m.yy * dest.minY() + m.y0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    if (tint) {
        setColor(cr, *tint);
        // A tinted picture serves only as a mask: its alpha decides where the tint lands and its
        // own colors are ignored.
        cairo_mask_surface(cr, shown, x, y);
    } else {
        cairo_set_source_surface(cr, shown, x, y);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    cairo_surface_destroy(shown);
    return true;
}

void paintSurface(cairo_t* cr, cairo_surface_t* surface, const Rect& dest, std::optional<Color> tint) {
    const int pw = cairo_image_surface_get_width(surface), ph = cairo_image_surface_get_height(surface);
    // Empty sizes stop here; scaling by zero would give a matrix that cannot be inverted and leave
    // the context in an error state.
    if (pw <= 0 || ph <= 0 || dest.width() <= 0 || dest.height() <= 0) return;
    if (paintScaledCopy(cr, surface, dest, tint)) return;
    cairo_save(cr);
    cairo_translate(cr, dest.minX(), dest.minY());
    cairo_scale(cr, dest.width() / pw, dest.height() / ph);
    if (tint) {
        setColor(cr, *tint);
        cairo_mask_surface(cr, surface, 0, 0);
    } else {
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

} // namespace

void drawImage(Canvas& canvas, const Image& image, const Rect& box, ContentMode mode, std::optional<Color> tint) {
    const ImageSize size = image.size();
    if (size.isEmpty() || box.isEmpty()) return;
    // Placement uses the image's stated size, not its pixel count; paintSurface then stretches
    // whatever pixels there are over dest. The symbol and the placeholder take the same place.
    const Rect dest = placement({size.width, size.height}, box, mode);
    // An animated image shows its first frame.
    const Image& shown = image.images().empty() || !image.images().front() ? image : *image.images().front();
    SurfaceRef ref{SurfaceCache::shared().surface(shown.encodedData())};
    if (ref.surface) {
        paintSurface(canvas.cr(), ref.surface, dest, tint);
        return;
    }
    if (const char* symbol = bundleSymbol(image.name())) {
        drawSymbol(canvas, symbol, dest, tint.value_or(Color::white()));
        return;
    }
    drawPlaceholder(canvas.cr(), dest);
}

// The picture is stretched over the whole box, with no content mode. False means the bytes gave no
// picture and nothing was drawn; an empty box still returns true.
bool drawPicture(Canvas& canvas, const std::shared_ptr<const Data>& bytes, const Rect& box) {
    SurfaceRef ref{SurfaceCache::shared().surface(bytes)};
    if (!ref.surface) return false;
    paintSurface(canvas.cr(), ref.surface, box, std::nullopt);
    return true;
}

} // namespace kestrevane::platform::cairodraw
