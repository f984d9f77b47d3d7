#pragma once
// Draws a view tree into a picture, as the screen would show it: background colours, rounded
// corners and masks, borders, alpha and hidden views, clipping, transforms, shadows, gradient
// and shape layers, images with their content mode, the text of labels, buttons, text fields
// and text views with their font, colour, alignment, line breaks and truncation, indicators
// and progress bars. A web view shows the picture of its page when one was taken
// (WebSnapshots), else a plain placeholder naming its page.
//
// Contract:
// - `render` draws `view` with its bounds at the picture's origin (its own position and
//   transform in its superview are left out; its alpha, background and corners are not; it
//   is drawn even when hidden); a window gives the whole screen. The picture is the bounds' size times `scale` pixels.
// - It only reads the views. It runs on the calling thread, which must be the main thread,
//   and takes time in proportion to the pixels and views drawn: it is for looking at screens
//   (tests, tools, a host's diagnostics), never for a path the library runs on its own.
// - Text is set in the machine's fonts (fontconfig's "Sans" for the system font); a text that
//   the real font sets wider than the library's own text metrics (TextMeasure) is narrowed to
//   their width, so line breaks and truncation follow the layout the library computed. A
//   3-D transform with perspective is drawn as the flat transform that places three of its
//   corners, with a note when the fourth lands elsewhere.
// - Images that carry no pixels (images made in memory) are drawn as a
//   symbol or an outlined placeholder of their size.
// - Builds without drawing (`backend()` "none") fail every render with `unavailable`.
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/draw/DrawError.h"
#include "KestrevaneSDK/platform/draw/RenderedImage.h"
#include "KestrevaneSDK/platform/draw/WebSnapshots.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class View;

/// A map of the plane onto itself with perspective, as a 3-D transform leaves it once its
/// result is flattened: x' = (xx·x + xy·y + x0) / w, y' = (yx·x + yy·y + y0) / w, where
/// w = wx·x + wy·y + w0.
struct PlaneProjection {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    double wx = 0, wy = 0, w0 = 1;
    /// The map `other` first, then this one.
    PlaneProjection concatenating(const PlaneProjection& other) const;
    /// Whether it has perspective (w depends on the point).
    bool hasPerspective() const;
};

/// Where a web view shown by something else over the drawing lies (see LivePages), in the
/// drawn view's points.
struct PlacedPage {
    const View* view = nullptr;
    /// Maps a point of the web view's own space, measured from its bounds' origin, to the
    /// drawing: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0 (a 3-D transform as its flat
    /// approximation, as the drawing itself takes it).
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    /// The same map with the perspective of the 3-D transforms that place the page, when
    /// there is any (the flat map above places three of its corners); none when the flat map
    /// is exact.
    std::optional<PlaneProjection> projection;
    /// The rectangle its ancestors' and its own clipping leave it, inside the drawing (rounded
    /// corners and masks count as their bounding rectangle here).
    Rect clip;
    /// A clip with rounded corners it is also cut by: the innermost such clip (an ancestor's or
    /// its own rounded corners with masksToBounds, or a mask layer that is a rounded rectangle:
    /// a shape layer whose path is one, or a plain layer with rounded corners) that is an
    /// upright rectangle in the drawing. Nested rounded clips are cut by the innermost alone;
    /// other masks, or rounded corners turned or bent by a transform, cut by their bounding
    /// rectangle (`clip`) only.
    struct RoundedClip {
        Rect rect;
        /// The radius of each corner, in the drawing's points; 0 for a square corner.
        double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
        bool operator==(const RoundedClip&) const = default;
    };
    std::optional<RoundedClip> roundedClip;
    /// Its alpha with its ancestors'.
    double opacity = 1;
};

/// Web views something else shows over the drawing (a desktop window's live pages). They are
/// not drawn themselves (their subviews are), and they split the drawing in layers: layer n is
/// what is drawn after the n-th of them met, in drawing order (layer 0: before the first), and
/// before the next. Hidden or fully transparent ones are not met.
struct LivePages {
    std::vector<const View*> views;
    /// Only layers `first` to `last` are drawn, so that such pictures and the pages stacked in
    /// turn show the tree. None: every layer.
    struct Layers {
        int first = 0;
        int last = 0;
    };
    std::optional<Layers> layers;
};

struct RenderOptions {
    /// Pixels per point, in (0, 8].
    double scale = 1;
    /// What lies behind the view; none leaves the picture transparent there.
    std::optional<Color> backdrop = Color::white();
    /// Pictures of the pages of the tree's web views.
    std::shared_ptr<const WebSnapshots> pages;
};

class ViewRenderer {
public:
    /// Pictures with more pixels than this are refused as `badSize`.
    static constexpr double kMaxPixels = 8192.0 * 8192.0;

    /// The drawing the library was built with: "cairo" or "none".
    static const char* backend();
    static bool isAvailable();

    static Result<RenderedImage, DrawError> render(const View& view, const RenderOptions& options = {});
    /// As `render`, with `live` pages left out and only their layers asked for drawn.
    static Result<RenderedImage, DrawError> render(const View& view, const RenderOptions& options,
                                                   const LivePages& live);
    /// Where the drawing with `options` meets the `live` pages, in drawing order; it draws
    /// nothing. Empty on the reasons `render` fails for.
    static std::vector<PlacedPage> placeLivePages(const View& view, const RenderOptions& options,
                                                  const std::vector<const View*>& live);
};

} // namespace kestrevane::platform
