#include "KestrevaneSDK/slide/TimersView.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

std::shared_ptr<TimersView> TimersView::create(int count) { return std::make_shared<TimersView>(count); }

TimersView::TimersView(int count) : count_(std::max(count, 0)) {
    setAxis(platform::LayoutAxis::horizontal);
    setAlignment(platform::StackAlignment::fill);
    setDistribution(platform::StackDistribution::fillEqually);
    setSpacing(4);
    for (int i = 0; i < count_; ++i) {
        auto bar = TimerBarView::create(platform::Rect());
        bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        addArrangedSubview(bar);
    }
}

std::vector<std::shared_ptr<TimerBarView>> TimersView::timerBars() const {
    std::vector<std::shared_ptr<TimerBarView>> bars;
    for (const auto& view : subviews()) {
        if (auto bar = std::dynamic_pointer_cast<TimerBarView>(view)) bars.push_back(std::move(bar));
    }
    return bars;
}

void TimersView::setProgress(int index, double value) {
    const auto bars = timerBars();
    if (index < 0 || static_cast<std::size_t>(index) >= bars.size()) return;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bars[i]->applyPercents(i < static_cast<std::size_t>(index) ? 1 : 0);
    }
    bars[static_cast<std::size_t>(index)]->applyPercents(std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0));
}

void TimersView::setTimeline(const std::string& foreground, const std::string& background) {
    for (const auto& bar : timerBars()) {
        bar->timeline = Timeline{foreground, background};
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
