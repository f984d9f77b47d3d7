// View: coordinate conversion, safe areas and hit-testing.
#include "KestrevaneSDK/platform/ui/View.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

namespace {

// The smallest rectangle holding the four corners of `rect` as `map` places them.
template <class Map>
Rect boundingBoxOfCorners(const Rect& rect, const Map& map) {
    // Standardizing first keeps minX/maxX and minY/maxY meaningful when the width or height is
    // negative.
    const Rect r = rect.standardized();
    const Point pts[4] = {map(Point{r.minX(), r.minY()}), map(Point{r.maxX(), r.minY()}),
                          map(Point{r.minX(), r.maxY()}), map(Point{r.maxX(), r.maxY()})};
    // Starting from the first mapped corner, not a default Rect, keeps the point (0, 0) from being
    // pulled into the box.
    Rect box(pts[0], Size{});
    for (const Point& p : pts) box = box.unionWith(Rect(p, Size{}));
    return box;
}

} // namespace

// ---- coordinates --------------------------------------------------------------------------

Point View::toSuperview(Point p) const {
    const Rect b = layer_->bounds();
    const Point anchor = layer_->anchorPoint();
    // `position` places the anchor point in the superview, so the point is first made relative to
    // the anchor. With bounds origin (0, 10), size 100x50, anchor (0.5, 0.5) and position (200,
    // 100), the corner (0, 10) becomes (-50, -25) and then (150, 75).
    Point q{p.x - (b.origin.x + anchor.x * b.size.width), p.y - (b.origin.y + anchor.y * b.size.height)};
    const Transform3D t = layer_->transform();
    if (!t.isIdentity()) q = t.affine().apply(q);
    return q + layer_->position();
}

Point View::fromSuperview(Point p) const {
    // Undoes toSuperview in reverse order: position, then transform, then anchor offset. A change
    // to one method needs the mirrored change in the other.
    Point q = p - layer_->position();
    const Transform3D t = layer_->transform();
    if (!t.isIdentity()) q = t.affine().inverted().apply(q);
    const Rect b = layer_->bounds();
    const Point anchor = layer_->anchorPoint();
    return {q.x + b.origin.x + anchor.x * b.size.width, q.y + b.origin.y + anchor.y * b.size.height};
}

// Layout converts the corners of every related view for every constraint it weighs: the
// chains are walked in place, and the window is looked for only when it is the target.
Point View::toRootSpace(Point p) const {
    // The root's own toSuperview is applied too, so the result lies in the space the root itself
    // is placed in. Views under different roots can meet there.
    for (const View* v = this; v; v = v->superview_) p = v->toSuperview(p);
    return p;
}

Point View::fromRootSpace(Point p) const {
    // The recursion climbs to the root before any conversion happens, then converts level by level
    // on the way down to this view.
    if (superview_) p = superview_->fromRootSpace(p);
    return fromSuperview(p);
}

const View* View::root() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

const View* View::commonAncestor(const View& other) const {
    auto depth = [](const View* v) {
        std::size_t d = 0;
        for (; v->superview_; v = v->superview_) ++d;
        return d;
    };
    const View* a = this;
    const View* b = &other;
    std::size_t da = depth(a);
    std::size_t db = depth(b);
    // The deeper side climbs until both are level: with depths 5 and 3, `a` moves up two steps.
    // After that the two chains have the same length left.
    for (; da > db; --da) a = a->superview_;
    for (; db > da; --db) b = b->superview_;
    // Views in separate trees run off their roots in the same step, so both pointers become null,
    // the loop ends and null is returned.
    while (a != b) {
        a = a->superview_;
        b = b->superview_;
    }
    return a;
}

Point View::toAncestor(Point p, const View* ancestor) const {
    // `ancestor` must be this view or lie on its superview chain, since the loop has no null
    // check. commonAncestor supplies such a view.
    for (const View* v = this; v != ancestor; v = v->superview_) p = v->toSuperview(p);
    return p;
}

Point View::fromAncestor(Point p, const View* ancestor) const {
    if (this == ancestor) return p;
    return fromSuperview(superview_->fromAncestor(p, ancestor));
}

bool View::movesOnlyUpTo(const View* ancestor) const {
    // The ancestor's own transform is left out because it does not affect coordinates inside the
    // ancestor.
    for (const View* v = this; v != ancestor; v = v->superview_)
        if (!v->layer_->transform().isIdentity()) return false;
    return true;
}

// Layout reads the frames of related views in the space of the view it lays out: only the
// chains up to their common ancestor take part, and where they hold no transform a frame is
// shifted as a whole, so two opposite corners place it.
std::optional<Rect> View::layoutFrameIn(const View& space) const {
    const View* ancestor = commonAncestor(space);
    if (!ancestor) return std::nullopt;
    // Goes up from this view to the ancestor, then down into `space`, without touching anything
    // above the ancestor.
    const auto map = [&](Point p) { return space.fromAncestor(toAncestor(p, ancestor), ancestor); };
    const Rect r = bounds().standardized();
    if (movesOnlyUpTo(ancestor) && space.movesOnlyUpTo(ancestor)) {
        const Point low = map(Point{r.minX(), r.minY()});
        const Point high = map(Point{r.maxX(), r.maxY()});
        return Rect(low, Size{}).unionWith(Rect(high, Size{}));
    }
    return boundingBoxOfCorners(r, map);
}

Point View::convert(Point point, const View* to) const {
    const Point screen = toRootSpace(point);
    // A point in root space can be brought down into any view, so `to` need not be related to this
    // view.
    if (to) return to->fromRootSpace(screen);
    const auto w = window();
    return w ? w->fromRootSpace(screen) : screen;  // without a window: the root's superview space
}

Rect View::convert(const Rect& rect, const View* to) const {
    return boundingBoxOfCorners(rect, [&](Point p) { return convert(p, to); });
}

Point View::convert(Point point, ScreenCoordinateSpace) const { return toRootSpace(point); }

Rect View::convert(const Rect& rect, ScreenCoordinateSpace space) const {
    return boundingBoxOfCorners(rect, [&](Point p) { return convert(p, space); });
}

Point View::convertFrom(Point point, const View* from) const {
    if (from) return from->convert(point, this);
    auto w = window();
    // A null source means window coordinates, which the window's own toSuperview lifts to root
    // space. Without a window the point is taken as root space already, matching convert to null.
    return fromRootSpace(w ? w->toSuperview(point) : point);
}

Rect View::convertFrom(const Rect& rect, const View* from) const {
    return boundingBoxOfCorners(rect, [&](Point p) { return convertFrom(p, from); });
}

EdgeInsets View::safeAreaInsets() const {
    EdgeInsets insets;
    if (auto parent = superview()) {
        // Insets come down recursively: the parent's safe rectangle is converted into this view,
        // and only the part of each edge it leaves uncovered counts.
        const Rect parentSafe = parent->bounds().inset(parent->safeAreaInsets());
        const Rect safe = convertFrom(parentSafe, parent.get());
        const Rect b = bounds();
        // Clamping drops edges the safe area already clears. With a parent top inset of 20, an
        // untransformed child at y = 5 with bounds origin 0 gets 15, while one at y = 30 gets -10,
        // clamped to 0.
        insets.top = std::clamp(safe.minY() - b.minY(), 0.0, b.height());
        insets.left = std::clamp(safe.minX() - b.minX(), 0.0, b.width());
        insets.bottom = std::clamp(b.maxY() - safe.maxY(), 0.0, b.height());
        insets.right = std::clamp(b.maxX() - safe.maxX(), 0.0, b.width());
    }
    if (auto controller = owningViewController()) {
        // The controller's extra insets are added after the clamp, so they apply in full, and
        // subviews see them through the recursion.
        const EdgeInsets extra = controller->additionalSafeAreaInsets();
        insets.top += extra.top;
        insets.left += extra.left;
        insets.bottom += extra.bottom;
        insets.right += extra.right;
    }
    return insets;
}

std::shared_ptr<LayoutGuide> View::safeAreaLayoutGuide() {
    if (!safeAreaGuide_)
        safeAreaGuide_ = std::make_shared<LayoutGuide>(weak_from_this().lock(), LayoutGuide::Kind::safeArea);
    return safeAreaGuide_;
}

std::shared_ptr<View> View::hitTest(Point point) {
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside(point)) return nullptr;
    // Subviews are tried from last to first, so a later sibling wins where two overlap. The checks
    // above already ruled out the whole subtree if the point is outside this view's bounds.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto child = *it;
        if (auto hit = child->hitTest(child->fromSuperview(point))) return hit;
    }
    return weak_from_this().lock();
}

bool View::pointInside(Point point) const { return bounds().contains(point); }

} // namespace kestrevane::platform
