// The view tree drawn with Cairo: each layer placed in its superlayer's space, its shadow,
// mask, clip, background, own contents (gradient, shape, video, and what its view shows),
// sublayers and border, grouped for its opacity.
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/draw/cairo/CairoDrawing.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/ProgressView.h"
#include "KestrevaneSDK/platform/ui/SampleBufferDisplayLayer.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/platform/ui/TextMeasure.h"
#include "KestrevaneSDK/platform/ui/TextView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/VisualEffectView.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

namespace cairodraw {

namespace {

// The text context and the symbols set in it, kept for the thread's renders: a context made
// for each picture, and each symbol shaped again, cost more than drawing a small screen.
struct TextState {
    // Owned here and lent as a bare pointer to each Canvas made on this thread, so a canvas must
    // stay on the thread that made it and must not outlive that thread.
    PangoContext* context = nullptr;
    // Keyed by the symbol's text and its size in Pango units. The map holds one reference to each
    // layout, which is given up when the map is flushed or the thread ends.
    std::map<std::pair<std::string, int>, PangoLayout*> symbols;

    TextState() {
        context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        // Unhinted metrics: text sets the same at every scale.
        cairo_font_options_t* fonts = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(fonts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fonts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_GRAY);
        // Pango copies the options into the context, so they can be destroyed straight afterwards.
        pango_cairo_context_set_font_options(context, fonts);
        cairo_font_options_destroy(fonts);
    }
    ~TextState() {
        for (auto& [key, layout] : symbols) g_object_unref(layout);
        g_object_unref(context);
    }
    TextState(const TextState&) = delete;
    TextState& operator=(const TextState&) = delete;

    // The state is built on a thread's first call and no other thread sees it, which is why the
    // symbol map is read and changed without a lock.
    static TextState& current() {
        // Each thread's state is let go when its thread ends, so the thread-exit destructor is
        // wanted here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wexit-time-destructors"
#endif
        thread_local TextState state;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
        return state;
    }
};

} // namespace

Canvas::Canvas(cairo_t* cr, const RenderOptions& options)
    : cr_(cr), text_(TextState::current().context), options_(options) {
    // The context follows this picture's scale and surface, as one made for it would.
    pango_cairo_update_context(cr, text_);
}

Canvas::~Canvas() = default;

// Returns a laid-out symbol from the thread's cache, shaping it only the first time it is asked
// for at that size. The cache keeps ownership: the caller must not unref the layout, nor hold it
// across another call, since a later miss may flush the whole map.
PangoLayout* Canvas::symbolLayout(const char* symbol, double size) {
    auto& symbols = TextState::current().symbols;
    // In Pango's units, as the face description keeps it.
    const int pangoSize = static_cast<int>(std::clamp(size, 1.0, 100000.0) * PANGO_SCALE);
    // Sizes that fall on the same Pango unit share one layout: 12.5 becomes 12800 (1024 units
    // each), and 12.5001 is cut to 12800 as well. The clamp before the cast keeps a huge size from
    // overflowing int.
    const auto key = std::make_pair(std::string(symbol), pangoSize);
    if (auto it = symbols.find(key); it != symbols.end()) return it->second;
    // The cache is bounded by emptying it whole rather than by tracking use. The references have
    // to go before clear(), because the map holds plain pointers and would not release them.
    if (symbols.size() >= 256) {
        for (auto& [unused, layout] : symbols) g_object_unref(layout);
        symbols.clear();
    }
    PangoLayout* layout = pango_layout_new(text_);
    pango_layout_set_text(layout, symbol, -1);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in the drawing's units, not typographic points, so the font map's
    // resolution does not change it.
    pango_font_description_set_absolute_size(font, pangoSize);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    symbols.emplace(key, layout);
    return layout;
}

bool Canvas::isLivePage(const View* view) const {
    return view && live_ && !live_->views.empty() &&
           std::find(live_->views.begin(), live_->views.end(), view) != live_->views.end();
}

// A live page met: where it lies in the picture, in the drawn view's points, when the canvas
// places pages.
void Canvas::metLivePage(const View& view, const Rect& b) {
    // Counted before the early return, so the number of pages met grows in a render that paints as
    // well as in one that only places.
    ++pagesMet_;
    if (!placing_) return;
    // A page's own space starts at its top left corner, while the current space is that of the
    // view's bounds, which may start elsewhere. This move by the bounds' origin matches the
    // cairo_translate below, so both records of the page's place agree.
    PlaneProjection origin;
    origin.x0 = b.minX();
    origin.y0 = b.minY();
    const PlaneProjection exact = space_.concatenating(origin);
    const double scale = options_.scale;
    cairo_save(cr_);
    cairo_translate(cr_, b.minX(), b.minY());
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // With the identity matrix the clip extents come back in pixels of the picture, not in the
    // layer's possibly turned space. The matrix was read just before, and the restore below puts
    // it back for the rest of the walk.
    cairo_identity_matrix(cr_);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    cairo_restore(cr_);
    PlacedPage page;
    page.view = &view;
    // Dividing by the picture's scale takes out the cairo_scale made at the start of the walk and
    // leaves points of the drawn view. At scale 2, a page moved by 40 pixels is recorded at x0 =
    // 20.
    page.xx = m.xx / scale;
    page.yx = m.yx / scale;
    page.xy = m.xy / scale;
    page.yy = m.yy / scale;
    page.x0 = m.x0 / scale;
    page.y0 = m.y0 / scale;
    page.clip = Rect(x1 / scale, y1 / scale, std::max(0.0, x2 - x1) / scale, std::max(0.0, y2 - y1) / scale);
    // The flat matrix above says everything about a page without perspective. The full projection
    // is added only when the flat one is an approximation.
    if (exact.hasPerspective()) page.projection = exact;
    page.roundedClip = roundedClip_;
    // The opacity multiplied down through the superlayers. The page is shown outside Cairo's
    // groups, so their fading would not reach it otherwise.
    page.opacity = opacity_;
    placing_->push_back(page);
}

// Moves Cairo's matrix and the canvas' own map together. Use it instead of cairo_translate
// wherever sublayers or pages are placed from the result, or the two drift apart and a live page
// lands away from the drawing around it.
void Canvas::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
    PlaneProjection by;
    by.x0 = dx;
    by.y0 = dy;
    along(by);
}

// Keeps the first 40 distinct notes in the order they came. The same remark from many layers is
// kept once, and the small limit keeps the linear search cheap.
void Canvas::note(const std::string& text) {
    if (notes_.size() >= 40 || std::find(notes_.begin(), notes_.end(), text) != notes_.end()) return;
    notes_.push_back(text);
}

// Sets a colour that is not premultiplied, with `alpha` multiplied into the colour's own: a colour
// of alpha 0.5 drawn with alpha 0.5 comes out at 0.25. Components outside 0 to 1 are clamped.
void setColor(cairo_t* cr, const Color& color, double alpha) {
    cairo_set_source_rgba(cr, std::clamp(color.r, 0.0, 1.0), std::clamp(color.g, 0.0, 1.0),
                          std::clamp(color.b, 0.0, 1.0), std::clamp(color.a * alpha, 0.0, 1.0));
}

// Adds the outline to the current path and paints nothing, so the caller decides whether it is
// filled, stroked or made a clip. A radius that is not finite counts as square corners.
void roundedRectPath(cairo_t* cr, const Rect& rect, double radius, CornerMask corners) {
    const Rect r = rect.standardized();
    // Two corners on one side may not overlap, so the radius stops at half the shorter side: a 100
    // × 20 rectangle asked for radius 30 gets 10, which makes a pill.
    const double limit = std::min(r.width(), r.height()) / 2;
    const double k = std::isfinite(radius) ? std::clamp(radius, 0.0, limit) : 0;
    auto rounded = [&](CornerMask corner) {
        return k > 0 && (static_cast<unsigned>(corners) & static_cast<unsigned>(corner)) != 0 ? k : 0.0;
    };
    const double tl = rounded(CornerMask::minXMinY), tr = rounded(CornerMask::maxXMinY);
    const double br = rounded(CornerMask::maxXMaxY), bl = rounded(CornerMask::minXMaxY);
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    if (tl == 0 && tr == 0 && br == 0 && bl == 0) {
        cairo_rectangle(cr, x0, y0, r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x0 + tl, y0);
    // Cairo's arc first draws a line from the current point to its own start, and that makes the
    // straight edges between the corners. With y growing downwards, rising angles turn clockwise
    // on screen, so the corners must follow in this order: top right, bottom right, bottom left,
    // top left.
    if (tr > 0) cairo_arc(cr, x1 - tr, y0 + tr, tr, -M_PI / 2, 0); else cairo_line_to(cr, x1, y0);
    if (br > 0) cairo_arc(cr, x1 - br, y1 - br, br, 0, M_PI / 2); else cairo_line_to(cr, x1, y1);
    if (bl > 0) cairo_arc(cr, x0 + bl, y1 - bl, bl, M_PI / 2, M_PI); else cairo_line_to(cr, x0, y1);
    if (tl > 0) cairo_arc(cr, x0 + tl, y0 + tl, tl, M_PI, 3 * M_PI / 2); else cairo_line_to(cr, x0, y0);
    cairo_close_path(cr);
}

// The corners of a path's rounded rectangle as a layer names them.
CornerMask cornerMaskOf(RectCorner corners) {
    // Since y grows downwards, a top corner is one at minY and a bottom corner one at maxY.
    CornerMask mask = static_cast<CornerMask>(0);
    if (contains(corners, RectCorner::topLeft)) mask = mask | CornerMask::minXMinY;
    if (contains(corners, RectCorner::topRight)) mask = mask | CornerMask::maxXMinY;
    if (contains(corners, RectCorner::bottomLeft)) mask = mask | CornerMask::minXMaxY;
    if (contains(corners, RectCorner::bottomRight)) mask = mask | CornerMask::maxXMaxY;
    return mask;
}

// Adds the path's basic shape and then its elements to the current path, without clearing or
// painting. Callers start a new path first when earlier points must not join in.
void bezierPath(cairo_t* cr, const BezierPath& path) {
    switch (path.shape) {
    case BezierPath::Shape::empty: break;
    case BezierPath::Shape::rect: {
        const Rect r = path.rect.standardized();
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        break;
    }
    case BezierPath::Shape::roundedRect:
        // Only one radius is drawn for both directions, the smaller of the pair: {12, 8} gives
        // corners of 8.
        roundedRectPath(cr, path.rect, std::min(path.cornerRadii.width, path.cornerRadii.height),
                        cornerMaskOf(path.corners));
        break;
    case BezierPath::Shape::oval: {
        const Rect r = path.rect.standardized();
        // A flat oval would need a scale by zero, and that matrix would put the Cairo context into
        // an error that stops all later drawing. The break leaves only this switch, so the
        // elements are still added.
        if (r.width() <= 0 || r.height() <= 0) break;
        cairo_save(cr);
        // The ellipse is a unit circle drawn in a stretched space. The path is not part of Cairo's
        // saved state, so it outlives the restore, while a later stroke gets a line width that is
        // not stretched.
        cairo_translate(cr, r.midX(), r.midY());
        cairo_scale(cr, r.width() / 2, r.height() / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
        break;
    }
    }
    for (const auto& e : path.elements) {
        switch (e.kind) {
        case BezierPath::Element::Kind::moveTo: cairo_move_to(cr, e.point.x, e.point.y); break;
        case BezierPath::Element::Kind::lineTo: cairo_line_to(cr, e.point.x, e.point.y); break;
        case BezierPath::Element::Kind::curveTo:
            cairo_curve_to(cr, e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.point.x, e.point.y);
            break;
        case BezierPath::Element::Kind::quadCurveTo: {
            double x0 = e.point.x, y0 = e.point.y;
            // Cairo has only cubic curves, so a quadratic one is raised: each cubic control point
            // lies two thirds of the way from an end to the single control. From 0 over 3 to 6,
            // the controls are 2 and 4. Without a current point the curve starts at its own end
            // point, as a position must be had from somewhere.
            if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (e.control1.x - x0), y0 + 2.0 / 3 * (e.control1.y - y0),
                           e.point.x + 2.0 / 3 * (e.control1.x - e.point.x),
                           e.point.y + 2.0 / 3 * (e.control1.y - e.point.y), e.point.x, e.point.y);
            break;
        }
        case BezierPath::Element::Kind::close: cairo_close_path(cr); break;
        }
    }
}

} // namespace cairodraw

namespace {

using namespace cairodraw;

std::string typeName(const void* object, const std::type_info& type) {
    (void)object;
    int status = 0;
    // The demangler allocates its result with malloc, so it goes back through free and not delete.
    // It is null on failure, when the raw name is used and free has nothing to do.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Only the part after the last scope is kept: "kestrevane::platform::Label" becomes "Label".
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// How a note names a layer: its view's class (and identifier), else its own class and name.
std::string describe(const Layer& layer, const View* view) {
    if (view) {
        // typeid on the dereferenced object gives its run-time class, so an app's subclass appears
        // in the note under its own name.
        std::string name = typeName(view, typeid(*view));
        if (!view->accessibilityIdentifier().empty()) name += " \"" + view->accessibilityIdentifier() + "\"";
        return name;
    }
    std::string name = typeName(&layer, typeid(layer));
    if (!layer.name().empty()) name += " \"" + layer.name() + "\"";
    return name;
}

// What a view or layer draws of its own, by its class. Found once per class: the chain of
// dynamic casts costs more than drawing a small view.
enum class ViewKind : unsigned char { other, web, image, label, button, field, text, indicator, progress, effect };
enum class LayerKind : unsigned char { other, gradient, shape, video };

// Looks up an object's kind by its run-time class and calls `classify` only for a class not met
// before. The static map and mutex belong to each instantiation, so view kinds and layer kinds
// never mix. A subclass gets its own entry with the kind of the base it derives from.
template <typename Kind, typename Object, typename Classify>
Kind kindOf(const Object& object, Classify classify) {
    // Both are allocated and never freed, so a thread still drawing while the process exits does
    // not meet a destroyed mutex or map.
    static auto& mutex = *new std::mutex;
    static auto& kinds = *new std::unordered_map<std::type_index, Kind>;
    const std::type_index type(typeid(object));
    {
        std::lock_guard lock(mutex);
        if (auto it = kinds.find(type); it != kinds.end()) return it->second;
    }
    // Classified outside the lock. Two threads may work out the same class at once, which is
    // harmless: both reach the same answer, and emplace keeps the entry that came first.
    const Kind kind = classify(object);
    std::lock_guard lock(mutex);
    kinds.emplace(type, kind);
    return kind;
}

// The first match wins, so a class derived from another in this list has to be tested before its
// base. The kind found here is what entitles drawViewContents to use static_cast, so each kind
// must stand for exactly the class tested beside it.
ViewKind viewKind(const View& view) {
    return kindOf<ViewKind>(view, [](const View& v) {
        if (dynamic_cast<const WebView*>(&v)) return ViewKind::web;
        if (dynamic_cast<const ImageView*>(&v)) return ViewKind::image;
        if (dynamic_cast<const Label*>(&v)) return ViewKind::label;
        if (dynamic_cast<const Button*>(&v)) return ViewKind::button;
        if (dynamic_cast<const TextField*>(&v)) return ViewKind::field;
        if (dynamic_cast<const TextView*>(&v)) return ViewKind::text;
        if (dynamic_cast<const ActivityIndicatorView*>(&v)) return ViewKind::indicator;
        if (dynamic_cast<const ProgressView*>(&v)) return ViewKind::progress;
        if (dynamic_cast<const VisualEffectView*>(&v)) return ViewKind::effect;
        return ViewKind::other;
    });
}

LayerKind layerKind(const Layer& layer) {
    return kindOf<LayerKind>(layer, [](const Layer& l) {
        if (dynamic_cast<const GradientLayer*>(&l)) return LayerKind::gradient;
        if (dynamic_cast<const ShapeLayer*>(&l)) return LayerKind::shape;
        if (dynamic_cast<const SampleBufferDisplayLayer*>(&l)) return LayerKind::video;
        return LayerKind::other;
    });
}

bool finite(double v) { return std::isfinite(v); }

// The closing 0, 0, 1 are the perspective terms: the divisor is 1 at every point, so nothing is
// foreshortened.
PlaneProjection projectionOf(const AffineTransform& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty, 0, 0, 1}; }

// A 3-D transform as it maps the layer's plane (z = 0) once its result is flattened.
PlaneProjection projectionOf(const Transform3D& t) { return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42, t.m14, t.m24, t.m44}; }

// The flat transform that places three corners of the layer's rectangle (relative to its
// anchor) where the 3-D transform projects them; false when a corner lies behind the eye.
bool projectedAffine(const Transform3D& t, const Rect& local, AffineTransform& out, bool& exact) {
    // Maps a point of the plane z = 0 and divides by w, the perspective divisor. With m11 = 1, m14
    // = 0.001 and m44 = 1, x = 100 gives w = 1.1 and lands near 90.9. A w of zero or less lies at
    // or behind the eye, and the negated comparison turns away NaN too.
    auto project = [&](double x, double y, Point& p) {
        const double w = x * t.m14 + y * t.m24 + t.m44;
        if (!(w > 1e-6)) return false;
        p = {(x * t.m11 + y * t.m21 + t.m41) / w, (x * t.m12 + y * t.m22 + t.m42) / w};
        return finite(p.x) && finite(p.y);
    };
    const double x0 = local.minX(), y0 = local.minY(), w = local.width(), h = local.height();
    Point p0, p1, p2, p3;
    if (!project(x0, y0, p0) || !project(x0 + w, y0, p1) || !project(x0, y0 + h, p2) || !project(x0 + w, y0 + h, p3))
        return false;
    // An empty rectangle has no edges to measure the axes from, and the divisions below would be
    // by zero, so the transform's own flat part is used.
    if (w <= 0 || h <= 0) {
        out = t.affine();
        exact = true;
        return true;
    }
    // Each column is the projected image of one edge divided by that edge's length: a 100 wide top
    // edge that projects from (0, 0) to (50, 0) gives a = 0.5, b = 0. The offsets are then chosen
    // so that the top left corner lands exactly on p0.
    out.a = (p1.x - p0.x) / w;
    out.b = (p1.y - p0.y) / w;
    out.c = (p2.x - p0.x) / h;
    out.d = (p2.y - p0.y) / h;
    out.tx = p0.x - out.a * x0 - out.c * y0;
    out.ty = p0.y - out.b * x0 - out.d * y0;
    // Three corners fix a flat transform, and the fourth shows what it loses. A flat map always
    // gives a parallelogram, so with perspective the last corner misses; up to half a unit each
    // way still counts as exact.
    const Point q = out.apply(Point{x0 + w, y0 + h});
    exact = std::abs(q.x - p3.x) <= 0.5 && std::abs(q.y - p3.y) <= 0.5;
    return true;
}

// Moves the user space from the superlayer's bounds space into the layer's; false when the
// layer cannot show (a singular or unplaceable transform, a hidden back face).
bool placeLayer(Canvas& canvas, const Layer& layer, const View* view, const Layer* superlayer) {
    // The steps run outside in: the superlayer's sublayer transform about its centre, the move to
    // the position, the layer's transform about its anchor, and a last move to the bounds' origin.
    // A failure may come after some of them, so on false the caller must put back both Cairo's
    // matrix and the canvas' space.
    cairo_t* cr = canvas.cr();
    const Rect b = layer.bounds();
    const Point anchor = layer.anchorPoint();
    const Point position = layer.position();
    // A NaN or infinity in the matrix would put the Cairo context into an error it does not leave,
    // and the rest of the picture would be lost. Turning the layer away costs only that layer and
    // its sublayers.
    if (!finite(b.minX()) || !finite(b.minY()) || !finite(b.width()) || !finite(b.height()) || !finite(position.x) ||
        !finite(position.y) || !finite(anchor.x) || !finite(anchor.y))
        return false;
    // Cairo takes the flat transform `m`; the canvas' map takes `exact`, perspective and all.
    auto apply = [&](const AffineTransform& m, const PlaneProjection& exact) {
        // A determinant near zero means the layer is squashed to a line or a point. Scaled by 0 in
        // x, for example, it covers nothing, and cairo_transform would answer the singular matrix
        // with a lasting error.
        const double det = m.a * m.d - m.b * m.c;
        if (!finite(det) || std::abs(det) < 1e-12 || !finite(m.tx) || !finite(m.ty)) return false;
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
        cairo_transform(cr, &matrix);
        canvas.along(exact);
        return true;
    };
    if (superlayer && !superlayer->sublayerTransform().isIdentity()) {
        // The superlayer's sublayer transform works about its centre.
        const Rect sb = superlayer->bounds();
        const Point centre{sb.midX(), sb.midY()};
        const Transform3D& s = superlayer->sublayerTransform();
        AffineTransform m = s.affine();
        bool exact = true;
        // A 3-D sublayer transform is flattened around this one sublayer, using a unit square at
        // its position relative to the centre. Siblings at other positions therefore get different
        // flat transforms, each near its own true place.
        if (!s.isAffine() && !projectedAffine(s, Rect(position.x - centre.x, position.y - centre.y, 1, 1), m, exact))
            return false;
        if (!s.isAffine()) canvas.note(describe(*superlayer, superlayer->delegateView().get()) +
                                       ": 3-D sublayer transform drawn flat");
        // The call made last acts first on a point, so points are moved to the centre's origin,
        // transformed, and moved back.
        canvas.translate(centre.x, centre.y);
        if (!apply(m, s.isAffine() ? projectionOf(m) : projectionOf(s))) return false;
        canvas.translate(-centre.x, -centre.y);
    }
    canvas.translate(position.x, position.y);
    const Transform3D& t = layer.transform();
    // The rectangle as seen from the anchor, which is the point the transform turns about. An
    // anchor of (0.5, 0.5) on a 200 × 100 layer gives (-100, -50, 200, 100).
    const Rect local(-anchor.x * b.width(), -anchor.y * b.height(), b.width(), b.height());
    if (!t.isIdentity()) {
        AffineTransform m = t.affine();
        if (!t.isAffine()) {
            bool exact = true;
            if (!projectedAffine(t, local, m, exact)) {
                canvas.note(describe(layer, view) + ": left out, its 3-D transform puts it behind the eye");
                return false;
            }
            // A negative determinant means the corners run the other way round on screen, as when
            // a card has turned past its edge. The test is made only for transforms that are not
            // affine.
            if (!layer.isDoubleSided() && m.a * m.d - m.b * m.c < 0) return false;  // its back faces us
            if (!exact) canvas.note(describe(layer, view) + ": 3-D transform with perspective drawn flat");
        }
        if (!apply(m, t.isAffine() ? projectionOf(m) : projectionOf(t))) return false;
    }
    // Brings the bounds' own origin to the rectangle's top left corner, which is how scrolling
    // works. A 100 high layer with its anchor in the middle and bounds starting at y = 40 moves by
    // -50 - 40 = -90, so its content at y = 40 appears at the top edge, -50.
    canvas.translate(local.minX() - b.minX(), local.minY() - b.minY());
    return true;
}

void drawShadow(Canvas& canvas, const Layer& layer, const View* view) {
    const auto colour = layer.shadowColor();
    const double opacity = layer.shadowOpacity();
    // The negated comparisons make a NaN opacity or alpha end here as well.
    if (!colour || !(opacity > 0) || !(colour->a > 0)) return;
    const Rect b = layer.bounds();
    std::optional<BezierPath> shape = layer.shadowPath();
    const auto background = layer.backgroundColor();
    if (!shape) {
        if (!background || !(background->a > 0)) {
            canvas.note(describe(layer, view) + ": shadow of its contents left out (no shadow path, no background)");
            return;
        }
        // Without a path of its own the shadow takes the outline of the background, which is why a
        // visible background is needed.
        shape = BezierPath::withRoundedRect(b, layer.cornerRadius());
    }
    cairo_t* cr = canvas.cr();
    const Size offset = layer.shadowOffset();
    const double radius = finite(layer.shadowRadius()) ? std::clamp(layer.shadowRadius(), 0.0, 100.0) : 0;
    // Growing the shape works on its rectangle alone. A path with drawn elements cannot be grown
    // that way, so it gets one hard-edged copy.
    const bool spreads = shape->elements.empty() && shape->shape != BezierPath::Shape::empty;
    // About one ring for each point of radius, at most 8: a radius of 3 gives 3, a radius of 20
    // gives 8, and one under 0.5 gives a single sharp copy.
    const int steps = radius >= 0.5 && spreads ? std::min(8, static_cast<int>(std::ceil(radius))) : 1;
    cairo_save(cr);
    cairo_translate(cr, finite(offset.width) ? offset.width : 0, finite(offset.height) ? offset.height : 0);
    // A blur as rings that fade outwards: the shape grown in steps, each a share of the alpha.
    for (int i = steps; i >= 1; --i) {
        BezierPath ring = *shape;
        if (steps > 1) {
            // The rings straddle the true outline, from half the radius outside it to nearly half
            // inside. Radius 4 in 4 steps grows by 2, 1, 0 and -1. The middle lies under all of
            // them and comes out darkest, the rim under one.
            const double grow = radius * (static_cast<double>(i) / steps - 0.5);
            ring.rect = ring.rect.insetBy(-grow, -grow);
            // An outward ring gets rounder by the amount it grows, so the distance to the outline
            // stays even around the corners. Inward rings keep the shape's radii.
            ring.cornerRadii = {ring.cornerRadii.width + std::max(0.0, grow), ring.cornerRadii.height + std::max(0.0, grow)};
        }
        cairo_new_path(cr);
        bezierPath(cr, ring);
        setColor(cr, *colour, std::min(1.0, opacity) / steps);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The rounded rectangle `b` with `corners` rounded by `radius` (as `roundedRectPath` rounds
// them) in the drawn view's points, when `space` keeps it an upright rounded rectangle there
// (moved and scaled, not turned, sheared or bent); none without a rounded corner.
std::optional<PlacedPage::RoundedClip> uprightRoundedClip(const PlaneProjection& space, const Rect& bounds, double radius,
                                                          CornerMask cornerMask) {
    const Rect b = bounds.standardized();
    if (!finite(radius) || !(radius > 0) || space.hasPerspective() || !(space.w0 > 0)) return std::nullopt;
    const double sx = space.xx / space.w0, sy = space.yy / space.w0;
    // A page can be clipped by a simple rounded rectangle only if its sides stay parallel to the
    // axes, so any turn, shear or mirroring gives no clip here.
    if (std::abs(space.xy) > 1e-9 || std::abs(space.yx) > 1e-9 || !(sx > 0) || !(sy > 0)) return std::nullopt;
    // The radius is limited in the layer's own space, as in roundedRectPath, and scaled after
    // that. Radius 20 on a 100 × 30 rectangle becomes 15; scaled by 2 across and 1 down it stays
    // 15, since the smaller scale is taken.
    const double k = std::clamp(radius, 0.0, std::min(b.width(), b.height()) / 2) * std::min(sx, sy);
    const unsigned corners = static_cast<unsigned>(cornerMask);
    auto rounded = [&](CornerMask corner) { return (corners & static_cast<unsigned>(corner)) != 0 ? k : 0.0; };
    PlacedPage::RoundedClip clip;
    clip.rect = Rect(sx * b.minX() + space.x0 / space.w0, sy * b.minY() + space.y0 / space.w0, sx * b.width(),
                     sy * b.height());
    clip.topLeft = rounded(CornerMask::minXMinY);
    clip.topRight = rounded(CornerMask::maxXMinY);
    clip.bottomRight = rounded(CornerMask::maxXMaxY);
    clip.bottomLeft = rounded(CornerMask::minXMaxY);
    if (!(k > 0) || (clip.topLeft == 0 && clip.topRight == 0 && clip.bottomRight == 0 && clip.bottomLeft == 0))
        return std::nullopt;
    return clip;
}

// Cuts the drawing to the mask's outline. Only its shape counts: no colour or alpha of the mask is
// read. The mask is placed in the layer's own space without a superlayer, so no sublayer transform
// acts on it.
void clipToMask(Canvas& canvas, const Layer& layer, const Layer& mask, const View* view) {
    cairo_t* cr = canvas.cr();
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    const PlaneProjection savedSpace = canvas.space();
    std::optional<PlacedPage::RoundedClip> rounded;
    cairo_new_path(cr);
    // When the mask cannot be placed the path stays empty, and clipping to an empty path leaves
    // nothing visible of the layer.
    if (placeLayer(canvas, mask, nullptr, nullptr)) {
        const auto* shape = dynamic_cast<const ShapeLayer*>(&mask);
        if (shape && shape->path) {
            bezierPath(cr, *shape->path);
            cairo_set_fill_rule(cr, shape->fillRule == "even-odd" ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            // A mask that is a rounded rectangle cuts a page shown over the drawing by its
            // corners too (a sheet's rounded top).
            const BezierPath& path = *shape->path;
            // The rounded clip is worked out only when pages are being placed, and only when the
            // path is the rounded rectangle and nothing more. It must be taken here, while the
            // canvas' space is still that of the mask.
            if (canvas.placing() && path.shape == BezierPath::Shape::roundedRect && path.elements.empty()) {
                rounded = uprightRoundedClip(canvas.space(), path.rect,
                                             std::min(path.cornerRadii.width, path.cornerRadii.height),
                                             cornerMaskOf(path.corners));
            }
        } else {
            if (dynamic_cast<const GradientLayer*>(&mask))
                canvas.note(describe(layer, view) + ": gradient mask drawn as its rectangle");
            roundedRectPath(cr, mask.bounds(), mask.cornerRadius(), mask.maskedCorners());
            if (canvas.placing())
                rounded = uprightRoundedClip(canvas.space(), mask.bounds(), mask.cornerRadius(), mask.maskedCorners());
        }
    }
    // Cairo fixes path points in the picture as they are added, so putting the matrix back does
    // not move the outline. What is drawn next must be in the layer's space again, not the mask's.
    cairo_set_matrix(cr, &saved);
    canvas.setSpace(savedSpace);
    cairo_clip(cr);
    // The clip is cut by the fill rule in force, so the rule is reset only after cairo_clip. Left
    // at even-odd, it would change how the layer's later fills treat overlapping outlines.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (rounded) canvas.setRoundedClip(rounded);
}

void drawGradient(Canvas& canvas, const GradientLayer& gradient, const View* view) {
    if (gradient.colors.empty()) return;
    cairo_t* cr = canvas.cr();
    const Rect b = gradient.bounds();
    // Gradient points are fractions of the bounds: (0.5, 0) on a 200 × 100 layer starting at zero
    // is (100, 0).
    auto unit = [&](Point p) { return Point{b.minX() + p.x * b.width(), b.minY() + p.y * b.height()}; };
    const Point start = unit(gradient.startPoint), end = unit(gradient.endPoint);
    cairo_pattern_t* pattern = nullptr;
    if (gradient.type == GradientLayer::Type::axial) {
        pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    } else {
        if (gradient.type == GradientLayer::Type::conic)
            canvas.note(describe(gradient, view) + ": conic gradient drawn as a radial one");
        // The circle is centred on the start point and reaches to the end point. The small minimum
        // keeps a radius when both points are the same.
        const double radius = std::hypot(end.x - start.x, end.y - start.y);
        pattern = cairo_pattern_create_radial(start.x, start.y, 0, start.x, start.y, std::max(radius, 0.001));
    }
    const std::size_t n = gradient.colors.size();
    // Stop positions are used only when there is one for each colour. Otherwise the colours are
    // spread evenly, three of them at 0, 0.5 and 1, and a single colour sits at 0 so that nothing
    // is divided by n - 1 = 0.
    const bool located = gradient.locations && gradient.locations->size() == n;
    for (std::size_t i = 0; i < n; ++i) {
        double at = located ? (*gradient.locations)[i] : (n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1));
        at = finite(at) ? std::clamp(at, 0.0, 1.0) : 0;
        const Color& c = gradient.colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, at, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    // The whole rectangle is filled with square corners. Rounded ones come from the clip that
    // drawLayer sets for a layer that masks to its bounds.
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

// Measures the current path and leaves it in place. The flat copy has its curves broken into short
// lines, so adding up straight pieces is enough. A 30 × 10 rectangle counts 30 + 10 + 30 for its
// lines and 10 for the closing edge, 80 in all.
double pathLength(cairo_t* cr) {
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    double length = 0, x = 0, y = 0, startX = 0, startY = 0;
    // Each entry is a header followed by its points, and the header's length counts both, so it is
    // the step to the next entry.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
        // The start is remembered because a close entry carries no point of its own; its edge runs
        // back to here.
        case CAIRO_PATH_MOVE_TO: x = startX = d[1].point.x; y = startY = d[1].point.y; break;
        case CAIRO_PATH_LINE_TO:
            length += std::hypot(d[1].point.x - x, d[1].point.y - y);
            x = d[1].point.x, y = d[1].point.y;
            break;
        case CAIRO_PATH_CLOSE_PATH:
            length += std::hypot(startX - x, startY - y);
            x = startX, y = startY;
            break;
        case CAIRO_PATH_CURVE_TO: break;
        }
    }
    cairo_path_destroy(flat);
    return length;
}

void drawShape(Canvas& canvas, const ShapeLayer& shape) {
    if (!shape.path || shape.path->isEmpty()) return;
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_new_path(cr);
    bezierPath(cr, *shape.path);
    cairo_set_fill_rule(cr, shape.fillRule == "even-odd" ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (shape.fillColor && shape.fillColor->a > 0) {
        setColor(cr, *shape.fillColor);
        // The path is kept so that the stroke can follow the same outline, over the fill and not
        // under it.
        cairo_fill_preserve(cr);
    }
    // A start that is not finite counts as 0 and an end as 1, so a bad value strokes the whole
    // path. An end at or before the start strokes nothing.
    const double from = finite(shape.strokeStart) ? std::clamp(shape.strokeStart, 0.0, 1.0) : 0;
    const double to = finite(shape.strokeEnd) ? std::clamp(shape.strokeEnd, 0.0, 1.0) : 1;
    if (shape.strokeColor && shape.strokeColor->a > 0 && shape.lineWidth > 0 && to > from) {
        setColor(cr, *shape.strokeColor);
        cairo_set_line_width(cr, std::min(shape.lineWidth, 1000.0));
        cairo_set_line_cap(cr, shape.lineCap == "round" ? CAIRO_LINE_CAP_ROUND
                                : shape.lineCap == "square" ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, shape.lineJoin == "round" ? CAIRO_LINE_JOIN_ROUND
                                 : shape.lineJoin == "bevel" ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
        if (from > 0 || to < 1) {
            // Part of the path: one dash as long as that part, starting where it starts.
            const double length = pathLength(cr);
            // The gap is longer than the whole path, so the dash cannot come round again. With a
            // length of 200 and the part from 0.25 to 0.75, the dash is 100 and the offset -50,
            // which leaves 50 bare before the dash begins. The layer's own dash pattern is not
            // applied in this case.
            const double dashes[2] = {length * (to - from), length + 1};
            cairo_set_dash(cr, dashes, 2, -length * from);
        } else if (!shape.lineDashPattern.empty()) {
            std::vector<double> dashes;
            for (double d : shape.lineDashPattern) {
                // A negative length would put the Cairo context into an error, so such entries are
                // dropped before the pattern is set.
                if (finite(d) && d >= 0) dashes.push_back(d);
            }
            if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(std::min<std::size_t>(dashes.size(), 64)), 0);
        }
        cairo_stroke_preserve(cr);
    }
    // Restoring the state does not take the path away, and the preserving calls have kept it, so
    // it is cleared by hand before the next drawing.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// ---- what views show ------------------------------------------------------------------------

TextAlignment effectiveAlignment(const View& view, TextAlignment alignment) {
    // Only natural alignment follows the layout direction. An explicit left or right is kept as it
    // is in right-to-left layouts.
    if (alignment == TextAlignment::natural &&
        view.effectiveUserInterfaceLayoutDirection() == UserInterfaceLayoutDirection::rightToLeft)
        return TextAlignment::right;
    return alignment;
}

void drawLabel(Canvas& canvas, const Label& label, const Rect& b) {
    AttributedString text;
    // Attributed text goes before plain text. With neither, the string stays empty.
    if (auto attributed = label.attributedText()) text = *attributed;
    else if (auto plain = label.text()) text = AttributedString(*plain);
    TextStyle style;
    style.font = label.font();
    style.color = label.textColor();
    style.alignment = effectiveAlignment(label, label.textAlignment());
    style.numberOfLines = label.numberOfLines();
    style.lineBreakMode = label.lineBreakMode();
    style.adjustsFontSizeToFitWidth = label.adjustsFontSizeToFitWidth();
    style.minimumScaleFactor = label.minimumScaleFactor();
    drawText(canvas, text, style, b);
}

void drawButton(Canvas& canvas, const Button& button, const Rect& b) {
    const ControlState state = button.state();
    const bool system = button.buttonType() == ButtonType::system;
    // Gives the tint to draw an image with, or none to keep its own colours. An image left on
    // automatic is tinted only in a system button; one marked as a template is tinted in every
    // type.
    auto tintFor = [&](const Image& image) -> std::optional<Color> {
        const auto mode = image.renderingMode();
        if (mode == Image::RenderingMode::alwaysTemplate || (system && mode == Image::RenderingMode::automatic))
            return button.tintColor();
        return std::nullopt;
    };
    // The background goes first, under image and title, and is stretched over the full bounds; the
    // content insets do not apply to it.
    if (auto background = button.backgroundImage(state))
        drawImage(canvas, *background, b, ContentMode::scaleToFill, tintFor(*background));

    const auto image = button.image(state);
    AttributedString title;
    if (auto attributed = button.attributedTitle(state)) title = *attributed;
    else if (auto plain = button.title(state)) title = AttributedString(*plain);
    const auto label = button.existingTitleLabel();
    TextStyle style;
    // The font and truncation come from the title label when the button has one. Otherwise the
    // defaults here depend on the button's type.
    style.font = label ? label->font() : Font::systemFont(system ? 17 : 18);
    style.color = button.titleColor(state).value_or(system ? button.tintColor() : Color::white());
    style.alignment = TextAlignment::center;
    style.lineBreakMode = label ? label->lineBreakMode() : LineBreakMode::byTruncatingMiddle;

    const Rect content = b.inset(button.contentEdgeInsets());
    const Size imageSize = image ? Size{image->size().width, image->size().height} : Size{};
    const Size titleSize = title.empty() ? Size{} : TextMeasure::measure(title, style.font, 0, 1);
    // The image keeps its full width and the title takes what is left. In 100 points of content
    // with a 30 wide image, a 90 wide title is cut to 70, and the pair then starts at the
    // content's left edge.
    const double titleWidth = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
    const double left = content.midX() - (imageSize.width + titleWidth) / 2;
    // Top edge of a piece of the given height. Fill is treated as centred here; only the image,
    // below, is stretched to the content's full height.
    auto top = [&](double height) {
        switch (button.contentVerticalAlignment()) {
        case ContentVerticalAlignment::top: return content.minY();
        case ContentVerticalAlignment::bottom: return content.maxY() - height;
        case ContentVerticalAlignment::center:
        case ContentVerticalAlignment::fill: break;
        }
        return content.midY() - height / 2;
    };
    // Insets move the piece without resizing it, by half the difference of the opposite sides, as
    // centring in the inset area would. A left inset of 10 with none on the right moves it 5 to
    // the right.
    auto shifted = [](Rect r, const EdgeInsets& i) { return r.offsetBy((i.left - i.right) / 2, (i.top - i.bottom) / 2); };
    if (image) {
        const bool fill = button.contentVerticalAlignment() == ContentVerticalAlignment::fill;
        const Rect box = fill ? Rect(left, content.minY(), imageSize.width, content.height())
                              : Rect(left, top(imageSize.height), imageSize.width, imageSize.height);
        drawImage(canvas, *image, shifted(box, button.imageEdgeInsets()), ContentMode::scaleToFill, tintFor(*image));
    }
    if (!title.empty()) {
        const Rect box(left + imageSize.width, top(titleSize.height), titleWidth, titleSize.height);
        drawText(canvas, title, style, shifted(box, button.titleEdgeInsets()));
    }
}

void drawTextField(Canvas& canvas, const TextField& field, const Rect& b) {
    cairo_t* cr = canvas.cr();
    double inset = 0;
    switch (field.borderStyle()) {
    case TextBorderStyle::none: break;
    case TextBorderStyle::roundedRect:
        // A background colour of the field's own has already been painted by drawLayer, so white
        // is laid only when there is none to cover.
        if (!field.backgroundColor()) {
            roundedRectPath(cr, b, 5);
            setColor(cr, Color::white());
            cairo_fill(cr);
        }
        // A stroke lies half on each side of its path. Half the 0.5 line width is taken off all
        // round, which keeps the border within the bounds.
        roundedRectPath(cr, b.insetBy(0.25, 0.25), 5);
        setColor(cr, Color::white(0.8));
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
        inset = 7;
        break;
    case TextBorderStyle::line:
    case TextBorderStyle::bezel:
        cairo_rectangle(cr, b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
        setColor(cr, field.borderStyle() == TextBorderStyle::line ? Color::black() : Color::white(0.6));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        inset = 4;
        break;
    }
    AttributedString text(field.text());
    TextStyle style;
    style.font = field.font();
    style.color = field.textColor().value_or(Color::black());
    // An empty field shows its placeholder in grey, the attributed one before the plain one.
    if (field.text().empty()) {
        if (auto placeholder = field.attributedPlaceholder()) text = *placeholder;
        else if (auto plain = field.placeholder()) text = AttributedString(*plain);
        style.color = Color::white(0.7);
    }
    style.alignment = effectiveAlignment(field, field.textAlignment());
    drawText(canvas, text, style, b.insetBy(inset, 0));
}

void drawTextView(Canvas& canvas, const TextView& view, const Rect& b) {
    AttributedString text = view.attributedText() ? *view.attributedText() : AttributedString(view.text());
    TextStyle style;
    style.font = view.font();
    style.color = view.textColor().value_or(Color::black());
    style.alignment = effectiveAlignment(view, view.textAlignment());
    style.numberOfLines = 0;
    style.lineBreakMode = LineBreakMode::byWordWrapping;
    style.vertical = TextStyle::Vertical::top;
    const EdgeInsets inset = view.textContainerInset();
    const double padding = view.lineFragmentPadding();
    // The text lies in the content, which the bounds' origin scrolls.
    const double width = b.width() - inset.left - inset.right - 2 * padding;
    if (width <= 0) return;
    // The box is made at least as high as the laid-out text, with a point to spare, so text longer
    // than the view is laid out whole and can be scrolled to.
    const double height = std::max(b.height(), TextMeasure::measure(text, style.font, width, 0).height + 1);
    // The box starts from the insets and not from `b`: the origin is already in the space that
    // placeLayer set up, and adding it here would scroll twice.
    drawText(canvas, text, style, Rect(inset.left + padding, inset.top, width, height));
}

void drawActivityIndicator(Canvas& canvas, const ActivityIndicatorView& indicator, const Rect& b) {
    if (!indicator.isAnimating() && indicator.hidesWhenStopped()) return;
    cairo_t* cr = canvas.cr();
    const Size natural = indicator.intrinsicContentSize();
    // The spinner keeps its natural size in larger bounds and shrinks to fit smaller ones.
    const double radius = std::min({b.width(), b.height(), natural.width, natural.height}) / 2;
    if (radius <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, b.midX(), b.midY());
    cairo_set_line_width(cr, std::max(1.0, radius * 0.2));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        cairo_move_to(cr, std::cos(angle) * radius * 0.45, std::sin(angle) * radius * 0.45);
        cairo_line_to(cr, std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9);
        // One still picture of the spinner: the eight spokes grow from a quarter of the colour's
        // alpha at the first to the whole of it at the last.
        setColor(cr, indicator.color(), 0.25 + 0.75 * i / 7.0);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawProgress(Canvas& canvas, const ProgressView& progress, const Rect& b) {
    cairo_t* cr = canvas.cr();
    const double radius = progress.progressViewStyle() == ProgressViewStyle::bar ? 0 : b.height() / 2;
    roundedRectPath(cr, b, radius);
    setColor(cr, progress.trackTintColor().value_or(Color::white(0.86)));
    cairo_fill(cr);
    const double done = finite(progress.progress()) ? std::clamp(progress.progress(), 0.0, 1.0) : 0;
    if (done <= 0) return;
    // The filled part goes over the track with the same radius, which roundedRectPath limits when
    // that part is narrow. At 1% of a 100 × 4 bar it is 1 wide, so the radius drops from 2 to 0.5.
    roundedRectPath(cr, Rect(b.minX(), b.minY(), b.width() * done, b.height()), radius);
    setColor(cr, progress.progressTintColor().value_or(progress.tintColor()));
    cairo_fill(cr);
}

void drawVisualEffect(Canvas& canvas, const VisualEffectView& view, const Rect& b) {
    const auto effect = view.effect();
    if (!effect) return;
    // What lies behind is not blurred. A translucent wash stands for the effect, light unless the
    // style is one of those listed below.
    Color tint = Color::white(0.97, 0.8);
    switch (*effect) {
    case BlurEffectStyle::dark:
    case BlurEffectStyle::systemUltraThinMaterialDark:
    case BlurEffectStyle::systemMaterialDark: tint = Color::white(0.1, 0.7); break;
    case BlurEffectStyle::extraLight: tint = Color::white(1, 0.85); break;
    default: break;
    }
    roundedRectPath(canvas.cr(), b, view.layer()->cornerRadius(), view.layer()->maskedCorners());
    setColor(canvas.cr(), tint);
    cairo_fill(canvas.cr());
}

void drawWebView(Canvas& canvas, const WebView& web, const Rect& b) {
    const auto& pages = canvas.options().pages;
    // A picture supplied for the page is used when it can be drawn. Otherwise a grey box names the
    // page, so the place is still visible.
    if (pages && drawPicture(canvas, pages->png(web), b)) return;
    cairo_t* cr = canvas.cr();
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    setColor(cr, Color::white(0.92));
    cairo_fill(cr);
    std::string name = "no page";
    if (const auto url = web.url()) {
        name = url->lastPathComponent();
        // An address with no file part would give an empty label or a lone slash, so the whole
        // address is shown instead.
        if (name.empty() || name == "/") name = url->absoluteString();
    }
    TextStyle style;
    style.font = Font::systemFont(13);
    style.color = Color::white(0.4);
    style.alignment = TextAlignment::center;
    style.numberOfLines = 3;
    style.lineBreakMode = LineBreakMode::byTruncatingMiddle;
    drawText(canvas, AttributedString("page: " + name), style, b.insetBy(8, 8));
}

void drawViewContents(Canvas& canvas, const View& view, const Rect& b) {
    switch (viewKind(view)) {
    case ViewKind::other: return;
    case ViewKind::web: return drawWebView(canvas, static_cast<const WebView&>(view), b);
    case ViewKind::image: {
        const auto& imageView = static_cast<const ImageView&>(view);
        // The highlighted image is used only if there is one; a highlighted view without it keeps
        // its normal image.
        Image::Pointer image = imageView.isHighlighted() && imageView.highlightedImage() ? imageView.highlightedImage()
                                                                                      : imageView.image();
        // An animated view without an image of its own is drawn as its first frame.
        if (!image && !imageView.animationImages().empty()) image = imageView.animationImages().front();
        if (!image) return;
        std::optional<Color> tint;
        // An image left on automatic keeps its own colours here, unlike in a system button.
        if (image->renderingMode() == Image::RenderingMode::alwaysTemplate) tint = imageView.tintColor();
        return drawImage(canvas, *image, b, imageView.contentMode(), tint);
    }
    case ViewKind::label: return drawLabel(canvas, static_cast<const Label&>(view), b);
    case ViewKind::button: return drawButton(canvas, static_cast<const Button&>(view), b);
    case ViewKind::field: return drawTextField(canvas, static_cast<const TextField&>(view), b);
    case ViewKind::text: return drawTextView(canvas, static_cast<const TextView&>(view), b);
    case ViewKind::indicator: return drawActivityIndicator(canvas, static_cast<const ActivityIndicatorView&>(view), b);
    case ViewKind::progress: return drawProgress(canvas, static_cast<const ProgressView&>(view), b);
    case ViewKind::effect: return drawVisualEffect(canvas, static_cast<const VisualEffectView&>(view), b);
    }
}

void drawLayerContents(Canvas& canvas, const Layer& layer, const View* view) {
    switch (layerKind(layer)) {
    case LayerKind::other: return;
    case LayerKind::gradient: return drawGradient(canvas, static_cast<const GradientLayer&>(layer), view);
    case LayerKind::shape: return drawShape(canvas, static_cast<const ShapeLayer&>(layer));
    case LayerKind::video: return drawVideoLayer(canvas, static_cast<const SampleBufferDisplayLayer&>(layer));
    }
}

void drawBorder(Canvas& canvas, const Layer& layer) {
    const double width = layer.borderWidth();
    const auto colour = layer.borderColor();
    if (!(width > 0) || !colour || !(colour->a > 0)) return;
    const Rect b = layer.bounds();
    // At half the shorter side the border covers the whole layer: a width of 8 on a 10 × 6 layer
    // is cut to 3.
    const double w = std::min(width, std::min(b.width(), b.height()) / 2);
    if (w <= 0) return;
    cairo_t* cr = canvas.cr();
    // The stroke's middle runs half a width inside the bounds, so its outer edge lies on them. The
    // radius shrinks by the same half: with width 4 and corner radius 10 the path has radius 8,
    // and the outer edge comes back to 10.
    roundedRectPath(cr, b.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2), layer.maskedCorners());
    setColor(cr, *colour);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

// Declared ahead because drawSublayers and drawLayer call each other down the tree.
void drawLayer(Canvas& canvas, const Layer& layer, const View* view, const Layer* superlayer);

// Sublayers back to front: the subviews in their order, free layers (gradients, shapes) where
// they stand among them, then by z position. Walked without building anything when no z
// position reorders them (the usual case).
void drawSublayers(Canvas& canvas, const Layer& layer, const View* view) {
    // Stands for the subviews of a layer without a view, so the walk below has one form for both
    // cases.
    static const auto& kNoSubviews = *new std::vector<std::shared_ptr<View>>;
    const auto& sublayers = layer.sublayers();
    const auto& subviews = view ? view->subviews() : kNoSubviews;
    // The button draws its own title and image.
    const View* skippedLabel = nullptr;
    const View* skippedImage = nullptr;
    if (view && viewKind(*view) == ViewKind::button) {
        const auto& button = static_cast<const Button&>(*view);
        // The bare pointers are only compared with the owners met in the walk, never followed.
        skippedLabel = button.existingTitleLabel().get();
        skippedImage = button.existingImageView().get();
    }
    auto isViewLayer = [&](const Layer* sublayer, std::size_t next) {
        // The subview expected next is tried first. When sublayers and subviews stand in the same
        // order this answers at once, and the search through all of them is left for lists that
        // differ.
        if (next < subviews.size() && subviews[next]->layer().get() == sublayer) return true;
        return std::any_of(subviews.begin(), subviews.end(),
                           [&](const std::shared_ptr<View>& child) { return child->layer().get() == sublayer; });
    };
    // Calls `draw(layer, view)` for each sublayer in their order before z positions.
    auto walk = [&](auto&& draw) {
        std::size_t nextView = 0;
        for (const auto& sublayer : sublayers) {
            if (isViewLayer(sublayer.get(), nextView)) {
                if (nextView < subviews.size()) {
                    // A view's layer only marks a slot; the slot is filled with the next subview
                    // in turn, whichever view the layer belongs to. With subviews A, B and
                    // sublayers B's layer, a gradient, A's layer, the order drawn is A, gradient,
                    // B.
                    const View* child = subviews[nextView++].get();
                    draw(child->layer().get(), child);
                }
                continue;
            }
            // Held in a shared pointer so that the owner lives through the call that draws it.
            const auto owner = sublayer->delegateView();
            draw(sublayer.get(), owner.get());
        }
        // Subviews whose layers are not among the sublayers had no slot, so they are drawn last,
        // on top.
        for (; nextView < subviews.size(); ++nextView) draw(subviews[nextView]->layer().get(), subviews[nextView].get());
    };
    auto drawOne = [&](const Layer* sublayer, const View* owner) {
        if (owner && (owner == skippedLabel || owner == skippedImage)) return;
        drawLayer(canvas, *sublayer, owner, &layer);
    };
    bool reordered = false;
    // A first pass that only looks for a z position other than 0. It visits the same layers that
    // will be drawn.
    walk([&](const Layer* sublayer, const View*) { reordered = reordered || sublayer->zPosition() != 0; });
    if (!reordered) {
        walk(drawOne);
        return;
    }
    struct Item {
        const Layer* layer;
        const View* view;
        std::shared_ptr<const View> keep; // a free layer's owner, held while it is drawn
    };
    std::vector<Item> items;
    walk([&](const Layer* sublayer, const View* owner) {
        // The walk lets its own hold on a free layer's owner go after each step, yet drawing
        // happens after the sort. The item therefore takes a share of its own.
        items.push_back({sublayer, owner, owner ? owner->weak_from_this().lock() : nullptr});
    });
    // The sort must be stable, so that layers of equal z keep the walk's order. Positions 0, 1, 0
    // draw as first, third, second.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.layer->zPosition() < b.layer->zPosition(); });
    for (const auto& item : items) drawOne(item.layer, item.view);
}

// The layer's rounded clip (its bounds with its corners) in the drawn view's points, as
// `roundedRectClip` gives it.
std::optional<PlacedPage::RoundedClip> uprightRoundedClip(const PlaneProjection& space, const Layer& layer) {
    return uprightRoundedClip(space, layer.bounds(), layer.cornerRadius(), layer.maskedCorners());
}

// Draws one layer and all below it. A null superlayer marks the view asked for: it is not placed
// by its position or transform, because the caller has already moved its bounds' origin to the
// picture's corner. Painting and placing pages share this walk, so a page meets the same
// transforms, clips and opacity as the drawing around it.
void drawLayer(Canvas& canvas, const Layer& layer, const View* view, const Layer* superlayer) {
    // The view asked for is drawn even when hidden (a window before it is shown).
    if ((superlayer && layer.isHidden()) || !(layer.opacity() > 0.001) || canvas.pastLayer()) return;
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // Cairo's save covers its own matrix and clip. The space, rounded clip and opacity live in the
    // canvas and have to be put back by hand on each way out.
    const PlaneProjection savedSpace = canvas.space();
    const std::optional<PlacedPage::RoundedClip> savedRoundedClip = canvas.roundedClip();
    if (superlayer && !placeLayer(canvas, layer, view, superlayer)) {
        cairo_restore(cr);
        // Placement may have moved the space before it failed. The opacity and rounded clip have
        // not been touched yet, so only the space is put back.
        canvas.setSpace(savedSpace);
        return;
    }
    const Rect b = layer.bounds();
    // The shadow falls outside the bounds, so it comes before the mask and the clip, which would
    // cut it away.
    if (canvas.painting()) drawShadow(canvas, layer, view);
    const double opacity = std::min(layer.opacity(), 1.0);
    const double outerOpacity = canvas.opacity();
    canvas.setOpacity(outerOpacity * opacity);
    // A faded layer is drawn whole into a group and faded once. Fading each piece by itself would
    // let overlapping sublayers show through one another. A nearly opaque layer skips the cost of
    // the group.
    const bool group = opacity < 0.999;
    if (group) cairo_push_group(cr);
    // The clips are set inside the group, whose end also restores the state from its start, so
    // they do not outlast it.
    if (auto mask = layer.mask()) clipToMask(canvas, layer, *mask, view);
    if (layer.masksToBounds()) {
        cairo_new_path(cr);
        roundedRectPath(cr, b, layer.cornerRadius(), layer.maskedCorners());
        cairo_clip(cr);
        if (canvas.placing()) {
            // The nearest rounded clip takes the place of an outer one and is not combined with
            // it. If this layer gives none, the outer one stays in force for the pages below.
            if (auto rounded = uprightRoundedClip(canvas.space(), layer)) canvas.setRoundedClip(rounded);
        }
    }
    if (auto background = layer.backgroundColor(); background && background->a > 0 && canvas.painting()) {
        cairo_new_path(cr);
        roundedRectPath(cr, b, layer.cornerRadius(), layer.maskedCorners());
        setColor(cr, *background);
        cairo_fill(cr);
    }
    if (canvas.painting()) drawLayerContents(canvas, layer, view);
    if (view && canvas.isLivePage(view)) {
        // Shown by something else, between what was drawn so far and its subviews.
        canvas.metLivePage(*view, b);
    } else if (view && canvas.painting()) {
        drawViewContents(canvas, *view, b);
    }
    drawSublayers(canvas, layer, view);
    // The border comes after the sublayers and so lies over them, but still inside the layer's own
    // clip.
    if (canvas.painting()) drawBorder(canvas, layer);
    if (group) {
        // The finished group becomes the source and is painted once with the layer's opacity,
        // under the clip that held before the group began.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    canvas.setOpacity(outerOpacity);
    canvas.setSpace(savedSpace);
    canvas.setRoundedClip(savedRoundedClip);
    cairo_restore(cr);
}

// Picture buffers: the one last given back is handed to the next render of the same size, so
// drawing screen after screen (a window's frames, a test's pictures) does not fault in and
// clear a new buffer each time.
class PixelPool {
public:
    // Never freed, because each buffer's deleter holds a pointer to the pool and may run as late
    // as process exit.
    static PixelPool& shared() {
        static PixelPool* pool = new PixelPool; // lives for the process
        return *pool;
    }

    /// A buffer of width × height words (its contents undefined), returned to the pool when
    /// its last owner lets it go; null when there is no memory for it.
    std::shared_ptr<std::uint32_t[]> take(int width, int height) {
        // Both sides are widened before they are multiplied, so the product is not worked out in
        // int.
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::unique_ptr<std::uint32_t[]> buffer;
        {
            std::lock_guard lock(mutex_);
            // The spare must match in words, not merely be large enough. A 100 × 200 buffer also
            // serves 200 × 100, since the count is the same.
            if (spare_ && spareCount_ == count) buffer = std::move(spare_);
        }
        // Allocated outside the lock, so a large request does not hold up other threads. The
        // nothrow form gives null instead of throwing, which the caller reports as an error.
        if (!buffer) buffer.reset(new (std::nothrow) std::uint32_t[count]);
        if (!buffer) return nullptr;
        // The deleter remembers the count, as a bare pointer does not tell its size when it comes
        // back. It may run on any thread that drops the last owner.
        return std::shared_ptr<std::uint32_t[]>(buffer.release(),
                                                [this, count](std::uint32_t* p) { giveBack(p, count); });
    }

private:
    // A spare larger than this (a 3× phone screen is about 11 MB) is freed at once.
    static constexpr std::size_t kMaxSpareWords = std::size_t{4} << 20;

    void giveBack(std::uint32_t* p, std::size_t count) {
        // Ownership is taken first, so the early return below frees the buffer. Declared before
        // the lock, it is also destroyed after it, and the older spare is freed with the mutex
        // already released.
        std::unique_ptr<std::uint32_t[]> buffer(p);
        if (count > kMaxSpareWords) return;
        std::lock_guard lock(mutex_);
        spare_.swap(buffer); // the older spare, if any, is freed on return
        spareCount_ = count;
    }

    std::mutex mutex_;
    std::unique_ptr<std::uint32_t[]> spare_;
    // The size of `spare_` in words, guarded by the same mutex. It means something only while
    // there is a spare.
    std::size_t spareCount_ = 0;
};

} // namespace

const char* ViewRenderer::backend() { return "cairo"; }

bool ViewRenderer::isAvailable() { return true; }

Result<RenderedImage, DrawError> ViewRenderer::render(const View& view, const RenderOptions& options) {
    return render(view, options, LivePages{});
}

Result<RenderedImage, DrawError> ViewRenderer::render(const View& view, const RenderOptions& options,
                                                      const LivePages& live) {
    using R = Result<RenderedImage, DrawError>;
    const double scale = options.scale;
    if (!std::isfinite(scale) || scale <= 0 || scale > 8) {
        return R::failure({DrawError::Kind::badSize, "the scale is not in (0, 8]"});
    }
    const Rect b = view.bounds();
    // Parts of a pixel round up so that no edge is lost: 33.3 points at scale 3 make 100 pixels.
    // The small amount taken off keeps rounding noise, such as 100.0000000001, from adding an
    // empty row or column.
    const double w = std::ceil(b.width() * scale - 1e-6), h = std::ceil(b.height() * scale - 1e-6);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) {
        return R::failure({DrawError::Kind::badSize, "the view has no area to draw"});
    }
    // Checked while the sizes are still doubles, before the casts to int below. 32767 is the most
    // Cairo's image surfaces take on a side.
    if (w * h > kMaxPixels || w > 32767 || h > 32767) {
        return R::failure({DrawError::Kind::badSize, "the picture would exceed the pixel limit"});
    }
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    std::shared_ptr<std::uint32_t[]> pixels = PixelPool::shared().take(width, height);
    if (!pixels) return R::failure({DrawError::Kind::badSize, "no memory for the picture"});
    // Rows of a 32-bit format need no padding: the stride is four bytes a pixel.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.get()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // A failed surface is still an object that has to be destroyed. The pixels go back to the
        // pool by themselves on return.
        cairo_surface_destroy(surface);
        return R::failure({DrawError::Kind::badSize, "no memory for the picture"});
    }
    cairo_t* cr = cairo_create(surface);
    // A pooled buffer holds an earlier picture: an opaque backdrop covers it, else it is cleared.
    if (!options.backdrop || !(options.backdrop->a >= 1)) {
        std::memset(pixels.get(), 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        // The memory was changed behind Cairo's back, and it has to be told before it draws there.
        cairo_surface_mark_dirty(surface);
    }
    // From here on the drawing is in points. The canvas' own space does not include this scale,
    // which is why metLivePage divides it out of Cairo's matrix.
    cairo_scale(cr, scale, scale);
    if (options.backdrop) {
        setColor(cr, *options.backdrop);
        cairo_paint(cr);
    }
    std::vector<std::string> notes;
    {
        // The canvas works on `cr`, so its scope ends before the context is destroyed; the notes
        // are taken out first.
        Canvas canvas(cr, options);
        canvas.setLivePages(&live);
        // Brings the bounds' origin, which a scrolled view moves, to the picture's top left
        // corner.
        canvas.translate(-b.minX(), -b.minY());
        drawLayer(canvas, *view.layer(), &view, nullptr);
        notes = canvas.takeNotes();
    }
    cairo_destroy(cr);
    // Completes any drawing still pending in the pixels. The surface only borrows the buffer, so
    // it is flushed and let go before the buffer is handed on.
    cairo_surface_flush(surface);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // The share moves together with its deleter, so the buffer returns to the pool when the last
    // owner of the image is gone.
    std::shared_ptr<const std::uint32_t[]> argb = std::move(pixels);
    return R::success(RenderedImage::fromPremultiplied(static_cast<int>(w), static_cast<int>(h), std::move(argb), scale,
                                                       std::move(notes)));
}

std::vector<PlacedPage> ViewRenderer::placeLivePages(const View& view, const RenderOptions& options,
                                                     const std::vector<const View*>& live) {
    std::vector<PlacedPage> placed;
    const double scale = options.scale;
    const Rect b = view.bounds();
    // Bad sizes give an empty list here and no error. The limits are the same as in render, so a
    // view that cannot be drawn has no places either.
    if (!std::isfinite(scale) || scale <= 0 || scale > 8 || live.empty()) return placed;
    const LivePages pages{live, std::nullopt};
    // Rounded exactly as in render, so that the pages' clips end at the edges of the same picture.
    const double w = std::ceil(b.width() * scale - 1e-6), h = std::ceil(b.height() * scale - 1e-6);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w * h > kMaxPixels || w > 32767 || h > 32767)
        return placed;
    // A surface that keeps no pixels, of the picture's size (the clip is the picture's).
    const cairo_rectangle_t extents{0, 0, w, h};
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        Canvas canvas(cr, options);
        canvas.setLivePages(&pages);
        // Set before the walk, since metLivePage records nothing without it. Pages are added as
        // they are met, so the list runs from back to front.
        canvas.placeInto(placed);
        canvas.translate(-b.minX(), -b.minY());
        drawLayer(canvas, *view.layer(), &view, nullptr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return placed;
}

} // namespace kestrevane::platform
