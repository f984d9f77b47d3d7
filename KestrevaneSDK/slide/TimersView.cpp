/*
 * Builds a row of equally wide progress bars once, at construction, and afterwards changes only
 * their fill and colours in place. A progress step derives the fill of the whole row from the
 * index and value alone, so steps may skip slides or go back without leaving a stale bar. A colour
 * change is first stored in each bar and then read back by the animation.
 */
#include "KestrevaneSDK/slide/TimersView.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

std::shared_ptr<TimersView> TimersView::create(int count) { return std::make_shared<TimersView>(count); }

TimersView::TimersView(int count) : count_(std::clamp(count, 0, maximumCount)) {
    setAxis(platform::LayoutAxis::horizontal);
    setAlignment(platform::StackAlignment::fill);
    setDistribution(platform::StackDistribution::fillEqually);
    setSpacing(4);
    bars_.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        auto bar = TimerBarView::create(platform::Rect());
        bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        addArrangedSubview(bar);
        bars_.push_back(std::move(bar));
    }
}

// Called on every step of the timeline: the bars are updated in place, and a bar whose fill
// is already right is left alone.
void TimersView::setProgress(int index, double value) {
    if (index < 0 || static_cast<std::size_t>(index) >= bars_.size()) return;
    const auto current = static_cast<std::size_t>(index);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        // With three bars, index 1 and value 0.4 the fills are 1, 0.4 and 0. NaN is tested first
        // because it compares false with both bounds, so clamp would pass it on to the fill width.
        const double percents = i < current ? 1 : i > current ? 0 : (std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0));
        bars_[i]->applyPercents(percents);
    }
}

void TimersView::setTimeline(const std::string& foreground, const std::string& background) {
    for (const auto& bar : bars_) {
        bar->timeline = Timeline{foreground, background};
        // The block holds its bar weakly, so it does not keep a bar alive and does nothing once
        // the bar is gone.
        std::weak_ptr<TimerBarView> weak = bar;
        platform::View::animate(0.2, [weak] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->container()->setBackgroundColor(UIColor::colorWithRGBA(strong->timeline.background));
            strong->barView()->setBackgroundColor(UIColor::colorWithRGBA(strong->timeline.foreground));
        });
    }
}

} // namespace kestrevane
