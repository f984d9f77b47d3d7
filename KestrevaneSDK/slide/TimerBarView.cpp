/*
 * Draws one progress bar: a rounded track 2 points high with a fill inside it. `create` is the way
 * in, since the constructor only makes the two views; `setupContainer` lays out the track and then
 * calls `setupBar`, which makes the width constraint that `applyPercents` later adjusts.
 */
#include "KestrevaneSDK/slide/TimerBarView.h"

#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

using platform::LayoutConstraint;

std::shared_ptr<TimerBarView> TimerBarView::create(const platform::Rect& frame) {
    auto bar = std::make_shared<TimerBarView>(frame);
    bar->setupContainer();
    return bar;
}

TimerBarView::TimerBarView(const platform::Rect& frame)
    : View(frame), container_(platform::View::create()), barView_(platform::View::create()) {
    setBackgroundColor(platform::Color::clear());
}

void TimerBarView::setupContainer() {
    container_->setTranslatesAutoresizingMaskIntoConstraints(false);
    container_->setBackgroundColor(UIColor::colorWithRGBA(timeline.background));
    container_->layer()->setCornerRadius(1);
    addSubview(container_);
    auto constraints = LayoutConstraint::constraints("H:|-(0)-[container]-(0)-|", {}, {{"container", container_}});
    constraints.push_back(container_->centerYAnchor().constraintEqualTo(centerYAnchor(), platform::Multiplier{1}, 0));
    constraints.push_back(container_->heightAnchor().constraintEqualToConstant(2));
    LayoutConstraint::activate(constraints);
    setupBar();
}

void TimerBarView::setupBar() {
    barView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    barView_->setBackgroundColor(UIColor::colorWithRGBA(timeline.foreground));
    barView_->layer()->setCornerRadius(1);
    container_->addSubview(barView_);
    const LayoutConstraint::Views views{{"barView", barView_}};
    auto constraints = LayoutConstraint::constraints("H:|-(0)-[barView]", {}, views);
    auto vertical = LayoutConstraint::constraints("V:|-(0)-[barView]-(0)-|", {}, views);
    // Both directions are merged so that one `activate` call covers the whole layout.
    constraints.insert(constraints.end(), vertical.begin(), vertical.end());
    // The fill is pinned at its leading edge only, so this constant alone sets its length; 0
    // starts it empty.
    widthConstraint_ = barView_->widthAnchor().constraintEqualToConstant(0);
    constraints.push_back(widthConstraint_);
    LayoutConstraint::activate(constraints);
}

// Despite the name, `value` is a fraction: 0.25 in a frame 200 wide gives a fill of 50. It is not
// clamped here, and the width comes from the frame as it is at the call.
void TimerBarView::applyPercents(double value) {
    percents = value;
    // Before setup there is no constraint, so the value is only stored.
    if (!widthConstraint_) return;
    const double width = frame().size.width * percents;
    if (widthConstraint_->constant() != width) widthConstraint_->setConstant(width);
}

} // namespace kestrevane
