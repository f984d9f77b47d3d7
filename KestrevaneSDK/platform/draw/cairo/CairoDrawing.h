#pragma once
// The pieces the Cairo drawing of a view tree is made of: one render's state, paths, images
// and text. Internal to the drawing backend.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/BezierPath.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/SampleBufferDisplayLayer.h"
#include "KestrevaneSDK/platform/ui/ViewTypes.h"

namespace kestrevane::platform::cairodraw {

/// One render: the Cairo context (user space in points), the text context and what the
/// picture could only approximate. Renders on one thread follow one another.
class Canvas {
public:
    Canvas(cairo_t* cr, const RenderOptions& options);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    /// The text context, set for this picture (kept across renders on the thread).
    PangoContext* text() const { return text_; }
    /// A layout of `symbol` in the sans-serif face at `size` points, kept for later renders;
    /// owned by the canvas' thread, not to be changed.
    PangoLayout* symbolLayout(const char* symbol, double size);
    const RenderOptions& options() const { return options_; }
    /// Adds a note once (a few dozen at most).
    void note(const std::string& text);
    std::vector<std::string> takeNotes() { return std::move(notes_); }

    /// Live pages (LivePages): whether `view` is one, and how many were met so far. What is
    /// drawn now is painted only in the layers asked for; once past them, nothing is. A canvas
    /// that places pages paints nothing and goes through the whole tree.
    void setLivePages(const LivePages* live) { live_ = live; }
    bool isLivePage(const View* view) const;
    void metLivePage(const View& view, const Rect& bounds);
    bool painting() const {
        if (placing_) return false;
        return !live_ || !live_->layers || (pagesMet_ >= live_->layers->first && pagesMet_ <= live_->layers->last);
    }
    bool pastLayer() const { return !placing_ && live_ && live_->layers && pagesMet_ > live_->layers->last; }
    /// Makes this canvas one that places pages (into `placed`).
    void placeInto(std::vector<PlacedPage>& placed) { placing_ = &placed; }
    /// The alpha of the layers being drawn, multiplied (the caller restores what it changed).
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    /// The map from the user space to the drawn view's points with the perspective of the 3-D
    /// transforms on the way (Cairo's matrix holds their flat approximation). Whoever moves
    /// Cairo's user space moves this too (`along`), and restores both.
    const PlaneProjection& space() const { return space_; }
    void setSpace(const PlaneProjection& space) { space_ = space; }
    /// The user space moves by `m`: `m` maps the new space into the old one.
    void along(const PlaneProjection& m) { space_ = space_.concatenating(m); }
    /// Translates Cairo's user space and the map with it.
    void translate(double dx, double dy);
    /// The innermost rounded clip in force, in the drawn view's points, while pages are placed
    /// (see PlacedPage::roundedClip); the caller restores what it changed.
    const std::optional<PlacedPage::RoundedClip>& roundedClip() const { return roundedClip_; }
    void setRoundedClip(const std::optional<PlacedPage::RoundedClip>& clip) { roundedClip_ = clip; }
    bool placing() const { return placing_ != nullptr; }

private:
    cairo_t* cr_;
    PangoContext* text_;
    const RenderOptions& options_;
    std::vector<std::string> notes_;
    int pagesMet_ = 0;
    double opacity_ = 1;
    const LivePages* live_ = nullptr;
    std::vector<PlacedPage>* placing_ = nullptr;
    PlaneProjection space_;
    std::optional<PlacedPage::RoundedClip> roundedClip_;
};

// ---- paths and colours ----------------------------------------------------------------------

void setColor(cairo_t* cr, const Color& color, double alpha = 1);
/// A rectangle with the given corners rounded (radius clamped to half the shorter side).
void roundedRectPath(cairo_t* cr, const Rect& rect, double radius, CornerMask corners = CornerMask::all);
void bezierPath(cairo_t* cr, const BezierPath& path);

// ---- images ---------------------------------------------------------------------------------

/// Draws `image` into `box` as an image view with `mode` would; `tint` colours a template
/// image (or any image, when given for a template rendering).
void drawImage(Canvas& canvas, const Image& image, const Rect& box, ContentMode mode, std::optional<Color> tint);
/// Draws PNG bytes stretched over `box`; false when they are no picture.
bool drawPicture(Canvas& canvas, const std::shared_ptr<const Data>& bytes, const Rect& box);

// ---- video ---------------------------------------------------------------------------------

/// Draws the frame a video layer shows, in the layer's bounds by its video gravity (aspect
/// fill covers the bounds and is cropped to them); black for a frame without a picture.
void drawVideoLayer(Canvas& canvas, const SampleBufferDisplayLayer& layer);

// ---- text -----------------------------------------------------------------------------------

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::natural;
    /// 0: as many as fit.
    int numberOfLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::byTruncatingTail;
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;
    enum class Vertical { center, top } vertical = Vertical::center;
};

/// Sets `text` in `box` as a label with `style` would.
void drawText(Canvas& canvas, const AttributedString& text, const TextStyle& style, const Rect& box);

} // namespace kestrevane::platform::cairodraw
