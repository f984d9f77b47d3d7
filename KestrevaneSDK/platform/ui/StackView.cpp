/*
 * Keeps an ordered list of arranged views and turns it into frames on each layout pass. Edits to
 * the list or to a setting only change state and call setNeedsLayout; layoutSubviews does the
 * positioning. It measures the visible views, adjusts lengths or gap for the distribution, then
 * walks along the axis placing each one. intrinsicContentSize uses the same measurement, so both
 * agree on natural lengths.
 */
#include "KestrevaneSDK/platform/ui/StackView.h"

#include <algorithm>

#include "KestrevaneSDK/platform/ui/LayoutAttribute.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"

namespace kestrevane::platform {

namespace {
// The length a view's own active constraint fixes ("width == 40"); -1 without one.
double fixedLength(const View& v, LayoutAttribute attribute) {
    for (const auto& c : v.constraints()) {
        // Only an active equality on the view itself with no second item counts, so "width == 40"
        // gives 40 while a width tied to another view is skipped. The first match wins.
        if (!c || !c->isActive() || c->secondItem() || c->relation() != LayoutRelation::equal ||
            c->firstAttribute() != attribute || c->firstItem().get() != static_cast<const LayoutItem*>(&v))
            continue;
        return c->constant();
    }
    return -1;
}

// A length the view's own constraints fix, else its intrinsic size, else its frame's.
Size naturalSize(const View& v) {
    Size s = v.intrinsicContentSize();
    const Size frame = v.frame().size;
    if (const double w = fixedLength(v, LayoutAttribute::width); w >= 0) s.width = w;
    if (const double h = fixedLength(v, LayoutAttribute::height); h >= 0) s.height = h;
    // A length still negative here has neither a fixing constraint nor an intrinsic value, so the
    // current frame supplies it.
    if (s.width < 0) s.width = frame.width;
    if (s.height < 0) s.height = frame.height;
    return s;
}
} // namespace

// Only records the views; layoutSubviews makes them subviews on the first pass.
StackView::StackView(std::vector<std::shared_ptr<View>> arrangedSubviews) : View(Rect()) {
    for (const auto& v : arrangedSubviews) arranged_.push_back(v);
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) { insertArrangedSubview(view, arranged_.size()); }

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    // Clamped after the erase, since moving a view already in the list shortens it: inserting a at
    // 3 in [a, b, c] leaves [b, c], clamps to 2 and gives [b, c, a].
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + std::ptrdiff_t(index), view);
    if (view->superview().get() != this) addSubview(view);
    setNeedsLayout();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    setNeedsLayout();
}

// The view must leave the list too, or the next layoutSubviews would add it back as a subview.
void StackView::willRemoveSubview(const std::shared_ptr<View>& subview) {
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), subview), arranged_.end());
    setNeedsLayout();
}

void StackView::setAxis(LayoutAxis a) {
    axis_ = a;
    setNeedsLayout();
}
void StackView::setSpacing(double s) {
    spacing_ = s;
    setNeedsLayout();
}
void StackView::setDistribution(StackDistribution d) {
    distribution_ = d;
    setNeedsLayout();
}
void StackView::setAlignment(StackAlignment a) {
    alignment_ = a;
    setNeedsLayout();
}
void StackView::setLayoutMarginsRelativeArrangement(bool v) {
    marginsRelative_ = v;
    setNeedsLayout();
}

void StackView::layoutSubviews() {
    // Arranged views that were added to the stack before it had identity join it now.
    for (const auto& v : arranged_)
        if (v->superview().get() != this) addSubview(v);
    View::layoutSubviews();
    std::vector<std::shared_ptr<View>> visible;
    for (const auto& v : arranged_)
        if (!v->isHidden()) visible.push_back(v);
    // The code below needs at least one view: n - 1 is unsigned and would wrap at zero, and back()
    // needs an element.
    if (visible.empty()) return;
    const bool horizontal = axis_ == LayoutAxis::horizontal;
    const Rect area = marginsRelative_ ? bounds().inset(layoutMargins()) : bounds();
    const double length = horizontal ? area.width() : area.height();
    const double thickness = horizontal ? area.height() : area.width();
    const std::size_t n = visible.size();
    std::vector<Size> sizes;
    std::vector<double> lengths;
    for (const auto& v : visible) {
        sizes.push_back(naturalSize(*v));
        lengths.push_back(horizontal ? sizes.back().width : sizes.back().height);
    }
    double gap = spacing_;
    const double totalSpacing = spacing_ * double(n - 1);
    double natural = 0;
    for (double l : lengths) natural += l;
    switch (distribution_) {
    case StackDistribution::fill:
        // With length 300, spacing 10 and naturals 50, 60 and 70, the last view becomes 70 + 300 -
        // 180 - 20 = 170. It shrinks when room is short, but not below 0.
        lengths.back() = std::max(0.0, lengths.back() + length - natural - totalSpacing);
        break;
    case StackDistribution::fillEqually:
        std::fill(lengths.begin(), lengths.end(), std::max(0.0, (length - totalSpacing) / double(n)));
        break;
    case StackDistribution::fillProportionally:
        // Guards the division when all lengths are zero. Naturals 50 and 150 in 410 with spacing
        // 10 become 100 and 300.
        if (natural > 0)
            for (double& l : lengths) l = l / natural * std::max(0.0, length - totalSpacing);
        break;
    case StackDistribution::equalSpacing:
        // Spacing is the minimum gap, so views that are too long run past the end instead of
        // overlapping.
        if (n > 1) gap = std::max(spacing_, (length - natural) / double(n - 1));
        break;
    case StackDistribution::equalCentering:
        // Here gap is the distance between centres, not edges. Widths 40, 60 and 80 in 300 give
        // (300 - 20 - 40) / 2 = 120, so centres fall at 20, 140 and 260 and the last view ends at
        // 300.
        if (n > 1) gap = std::max(spacing_, (length - lengths.front() / 2 - lengths.back() / 2) / double(n - 1));
        break;
    }
    double position = horizontal ? area.minX() : area.minY();
    for (std::size_t i = 0; i < n; ++i) {
        double across = horizontal ? sizes[i].height : sizes[i].width;
        double offset = 0;
        switch (alignment_) {
        case StackAlignment::fill: across = thickness; break;
        case StackAlignment::center: offset = (thickness - across) / 2; break;
        case StackAlignment::trailing:
        case StackAlignment::bottom:
        case StackAlignment::lastBaseline: offset = thickness - across; break;
        // Leading, top and firstBaseline stay at offset 0 with the view's own thickness.
        default: break;
        }
        double start = position;
        if (distribution_ == StackDistribution::equalCentering && i > 0)
            start = (horizontal ? area.minX() : area.minY()) + lengths.front() / 2 + gap * double(i) - lengths[i] / 2;
        if (horizontal)
            visible[i]->setFrame(Rect(start, area.minY() + offset, lengths[i], across));
        else
            visible[i]->setFrame(Rect(area.minX() + offset, start, across, lengths[i]));
        position = start + lengths[i] + gap;
    }
}

// Adds lengths along the axis and takes the largest across it, skipping hidden views and their
// spacing: 40x20 and 60x30 in a row with spacing 10 give 110x30.
Size StackView::intrinsicContentSize() const {
    const bool horizontal = axis_ == LayoutAxis::horizontal;
    double along = 0, across = 0;
    int count = 0;
    for (const auto& v : arranged_) {
        if (v->isHidden()) continue;
        const Size s = naturalSize(*v);
        along += horizontal ? s.width : s.height;
        across = std::max(across, horizontal ? s.height : s.width);
        ++count;
    }
    if (count > 1) along += spacing_ * (count - 1);
    return horizontal ? Size{along, across} : Size{across, along};
}

} // namespace kestrevane::platform
