/*
 * Scrolls by moving the origin of the view's bounds, and turns pans into dragging, paging and
 * deceleration. The pan recognizer calls beginDragging, dragTo and endDragging in that order, and
 * endDragging picks a resting offset and animates to it. Offset changes go through applyOffset,
 * which notifies the delegate. Animations are series of steps queued on the main queue, each
 * carrying the motion_ value it was made under; advancing motion_ cancels the steps still waiting.
 * Queued steps and recognizer callbacks hold the view weakly, so they do nothing once it is gone.
 */
#include "KestrevaneSDK/platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"

namespace kestrevane::platform {

namespace {

constexpr double kStepsPerSecond = 60;

// Halves the part of the offset beyond the limits: with a range of 0 to 100, a raw 140 gives 120
// when bouncing and 100 when not.
double rubberBand(double raw, double lo, double hi, bool bounces) {
    if (raw < lo) return bounces ? lo + (raw - lo) / 2 : lo;
    if (raw > hi) return bounces ? hi + (raw - hi) / 2 : hi;
    return raw;
}

double pageTarget(double current, double start, double page, double velocity, double lo, double hi) {
    // A view without size has no pages, and the division below would fail.
    if (page <= 0) return current;
    const double position = current / page;
    // Speed picks the next page in its direction, and no speed picks the nearest. With page 300
    // and current 420 the position is 1.4: positive velocity proposes page 2, zero or negative
    // velocity page 1.
    double proposed = velocity > 0 ? std::floor(position) + 1 : velocity < 0 ? std::ceil(position) - 1
                                                                             : std::round(position);
    const double startPage = std::round(start / page);
    // One drag moves at most one page from where it began, however far or fast it went.
    proposed = std::clamp(proposed, startPage - 1, startPage + 1);
    // The inner max keeps the bounds ordered, as std::clamp requires.
    return std::clamp(proposed * page, lo, std::max(lo, hi));
}

// The scroll view's own pan: it does not begin for a movement mostly along an axis the
// scroll view cannot scroll, so that the touch reaches the recognizers of its ancestors
// (a vertical drag over a horizontal pager, for one).
class ScrollViewOwnPan : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;
    // Decides from the travel so far whether the pan may begin; when empty, the pan may begin in
    // any direction.
    std::function<bool(Point)> acceptsTravel;

protected:
    bool shouldBeginMoving(Point) const override {
        auto v = view();
        return !acceptsTravel || acceptsTravel(translation(v.get()));
    }
};

} // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& insets) {
    // An unchanged inset returns here, so the delegate hears of real changes only.
    if (insets == contentInset_) return;
    contentInset_ = insets;
    if (auto d = delegate()) d->scrollViewDidChangeAdjustedContentInset(*this);
}

EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets result = contentInset_;
    if (adjustment_ == ContentInsetAdjustmentBehavior::never) return result;
    const EdgeInsets safe = safeAreaInsets();
    const bool always = adjustment_ == ContentInsetAdjustmentBehavior::always;
    // The scrolls tests use contentInset_ and not the adjusted inset, which would call back into
    // this method without end.
    if (always || scrollsVertically()) {
        result.top += safe.top;
        result.bottom += safe.bottom;
    }
    if (always || scrollsHorizontally()) {
        result.left += safe.left;
        result.right += safe.right;
    }
    return result;
}

bool ScrollView::scrollsHorizontally() const {
    // Content exactly as wide as the bounds does not scroll unless alwaysBounceHorizontal_ is set.
    return alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().width();
}

bool ScrollView::scrollsVertically() const {
    return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().height();
}

Point ScrollView::minimumContentOffset() const {
    const EdgeInsets i = adjustedContentInset();
    return {-i.left, -i.top};
}

Point ScrollView::maximumContentOffset() const {
    const EdgeInsets i = adjustedContentInset();
    const Point lo = minimumContentOffset();
    // Content shorter than the view has one resting offset, the minimum. With height 600 and
    // insets 50 and 30, content of 1000 ends at 1000 + 30 - 600 = 430, while content of 200 would
    // give -370 and is held at -50.
    return {std::max(lo.x, contentSize_.width + i.right - bounds().width()),
            std::max(lo.y, contentSize_.height + i.bottom - bounds().height())};
}

void ScrollView::applyOffset(Point offset) {
    Rect b = bounds();
    // No change means no delegate call, so repeated drags against a hard limit stay silent.
    if (b.origin == offset) return;
    b.origin = offset;
    // The bounds are set before the hook and the delegate run, so both see the new offset.
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::stopMotion() {
    // Steps already queued now see a different number and return. Their done callback will not run
    // either, so the flags it would have cleared are cleared here.
    ++motion_;
    scrollAnimating_ = false;
    decelerating_ = false;
}

void ScrollView::setContentOffset(Point offset) {
    stopMotion();
    applyOffset(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    stopMotion();
    // Set after stopMotion, which clears it.
    scrollAnimating_ = true;
    motionTarget_ = offset;
    std::weak_ptr<View> weak = weak_from_this();
    animateOffset(offset, scrollAnimationDuration, false, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        self->scrollAnimating_ = false;
        if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

void ScrollView::animateOffset(Point to, double duration, bool easeOut, std::function<void()> done) {
    const std::uint64_t generation = ++motion_;
    const Point from = contentOffset();
    // A duration of 0.3 gives 18 steps; a very short one still gets the single step that reaches
    // the target and calls done.
    const int steps = std::max(1, static_cast<int>(std::lround(duration * kStepsPerSecond)));
    std::weak_ptr<View> weak = weak_from_this();
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        // Halfway through, ease-out has covered 0.75 of the distance, while the other curve, slow
        // at both ends, has covered 0.5.
        const double eased = easeOut ? 1 - (1 - t) * (1 - t) : t * t * (3 - 2 * t);
        // The last step uses the target itself, so rounding cannot leave the view slightly off.
        const Point at = i == steps ? to : Point{from.x + (to.x - from.x) * eased, from.y + (to.y - from.y) * eased};
        const bool last = i == steps;
        MainQueue::shared().asyncAfter(double(i) / kStepsPerSecond, [weak, generation, at, last, done] {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self || self->motion_ != generation) return;
            self->applyOffset(at);
            if (last && done) done();
        });
    }
}

void ScrollView::setScrollEnabled(bool v) {
    scrollEnabled_ = v;
    if (pan_) pan_->setEnabled(v);
}

void ScrollView::setZoomScale(double scale, bool) {
    auto d = delegate();
    // Zooming needs a delegate that names a view to zoom; otherwise the scale stays as it was.
    if (!d || !d->viewForZooming(*this)) return;
    // A maximum below the minimum is treated as equal to it, keeping the clamp valid.
    zoomScale_ = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    d->scrollViewDidZoom(*this);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const EdgeInsets inset = adjustedContentInset();
    const Size size = bounds().size;
    const double visibleWidth = size.width - inset.left - inset.right;
    const double visibleHeight = size.height - inset.top - inset.bottom;
    Point offset = contentOffset();
    // The visible content runs from offset + inset to offset + inset + visible size.
    if (rect.maxX() > offset.x + inset.left + visibleWidth) offset.x = rect.maxX() - inset.left - visibleWidth;
    // Checked after the far edge, so the near edge wins for a rectangle wider than the visible
    // area. With no insets, width 100 and offset 0, a rectangle from 50 to 250 first gives 150 and
    // then 50.
    if (rect.minX() < offset.x + inset.left) offset.x = rect.minX() - inset.left;
    if (rect.maxY() > offset.y + inset.top + visibleHeight) offset.y = rect.maxY() - inset.top - visibleHeight;
    if (rect.minY() < offset.y + inset.top) offset.y = rect.minY() - inset.top;
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    // Returning early leaves a motion in progress alone when no scrolling is needed.
    if (offset == contentOffset()) return;
    setContentOffset(offset, animated);
}

// Creates the recognizer on first request and attaches it to this view. The callbacks capture a
// weak pointer because the view holds the recognizer, and a strong one would form a cycle.
std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
    if (pan_) return pan_;
    std::weak_ptr<View> weak = weak_from_this();
    auto pan = std::make_shared<ScrollViewOwnPan>([weak](GestureRecognizer& r) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        auto& pan = static_cast<PanGestureRecognizer&>(r);
        // The content follows the finger in the scroll view's own space (a mirrored or scaled
        // scroll view included).
        const View* space = self.get();
        switch (pan.state()) {
        // Falls through so that the travel made before the pan was recognised is applied at once.
        case GestureState::began: self->beginDragging(); [[fallthrough]];
        case GestureState::changed: self->dragTo(pan.translation(space)); break;
        case GestureState::ended: {
            const Point v = pan.velocity(space);
            // The offset moves against the finger, hence the sign, and endDragging works per
            // millisecond: a finger velocity of -600 becomes 0.6.
            self->endDragging({-v.x / 1000, -v.y / 1000});
            break;
        }
        // Ends with zero velocity, which still snaps to a page or returns from beyond an edge.
        case GestureState::cancelled: self->endDragging({}); break;
        default: break;
        }
    });
    pan->acceptsTravel = [weak](Point travel) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return false;
        // An exact diagonal counts as horizontal.
        const bool mostlyHorizontal = std::fabs(travel.x) >= std::fabs(travel.y);
        return mostlyHorizontal ? self->scrollsHorizontally() : self->scrollsVertically();
    };
    pan_ = pan;
    pan_->setEnabled(scrollEnabled_);
    addGestureRecognizer(pan_);
    return pan_;
}

void ScrollView::beginDragging() {
    // dragging_ stays false here, which turns the following dragTo and endDragging calls into
    // no-ops.
    if (!scrollEnabled_) return;
    // A new drag takes over from an animation or deceleration at its present offset.
    stopMotion();
    tracking_ = true;
    dragging_ = true;
    dragStartOffset_ = contentOffset();
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragTo(Point translation) {
    if (!dragging_) return;
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point next = contentOffset();
    // Computed from the offset at the start of the drag and the total translation, so the halving
    // beyond an edge does not build up over successive calls. From 0, a translation of 80 gives a
    // raw -80 and an offset of -40.
    if (scrollsHorizontally()) next.x = rubberBand(dragStartOffset_.x - translation.x, lo.x, hi.x, bounces_);
    if (scrollsVertically()) next.y = rubberBand(dragStartOffset_.y - translation.y, lo.y, hi.y, bounces_);
    applyOffset(next);
}

// Hands back the proposed target unchanged. endDragging consults it when paging is off, after
// clamping, and does not clamp the result again.
Point ScrollView::targetContentOffsetForRelease(Point proposed, Point) { return proposed; }

void ScrollView::endDragging(Point velocity) {
    if (!dragging_) return;
    tracking_ = false;
    const Point current = contentOffset();
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point target = current;
    if (pagingEnabled_) {
        if (scrollsHorizontally())
            target.x = pageTarget(current.x, dragStartOffset_.x, bounds().width(), velocity.x, lo.x, hi.x);
        if (scrollsVertically())
            target.y = pageTarget(current.y, dragStartOffset_.y, bounds().height(), velocity.y, lo.y, hi.y);
    } else {
        // The sum of the geometric series r + r² + ..., the distance covered per unit of speed
        // when speed shrinks by r each millisecond. The rate must be below 1. At 0.998 the factor
        // is 499, so a velocity of 0.6 carries about 299 points.
        const double factor = decelerationRate_ / (1 - decelerationRate_);
        // The clamp also brings back an offset dragged past an edge, even with no velocity.
        if (scrollsHorizontally()) target.x = std::clamp(current.x + velocity.x * factor, lo.x, hi.x);
        if (scrollsVertically()) target.y = std::clamp(current.y + velocity.y * factor, lo.y, hi.y);
        target = targetContentOffsetForRelease(target, velocity);
    }
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, target);
    // A paging release with speed decelerates (snaps) even when it rests where it is, as at
    // either end of the content.
    const bool flung = pagingEnabled_ && ((scrollsHorizontally() && velocity.x != 0) ||
                                          (scrollsVertically() && velocity.y != 0));
    // The small tolerance keeps rounding noise from starting a deceleration.
    const bool willDecelerate =
        flung || std::fabs(target.x - current.x) > 1e-6 || std::fabs(target.y - current.y) > 1e-6;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
    // Cleared after the delegate calls above, so dragging_ is still set while they run.
    dragging_ = false;
    if (!willDecelerate) return;
    decelerating_ = true;
    motionTarget_ = target;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    double duration = pagingAnimationDuration;
    if (!pagingEnabled_) {
        // The floor of 0.01 avoids the logarithm of infinity at zero speed and makes the time
        // below zero or more.
        const double speed = std::max(std::hypot(velocity.x, velocity.y), 0.01);
        // The time for speed to decay to 0.01, in seconds. Speed 1 at rate 0.998 takes about 2.3;
        // a release at the floor speed computes 0 and is raised to 0.3.
        duration = std::clamp(std::log(0.01 / speed) / (1000 * std::log(decelerationRate_)), 0.3, 2.5);
    }
    std::weak_ptr<View> weak = weak_from_this();
    animateOffset(target, duration, true, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        self->decelerating_ = false;
        if (auto d = self->delegate()) d->scrollViewDidEndDecelerating(*self);
    });
}

} // namespace kestrevane::platform
