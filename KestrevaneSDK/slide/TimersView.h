#pragma once
// The row of progress bars at the top of a story page: one `TimerBarView` per slide, in slide
// order, as the arranged subviews of a horizontal stack (fill, fill-equally, spacing 4).
// The count comes from the story's feed: a row holds at most `maximumCount` bars (the slides
// past them show no progress), so that a hostile count costs no more than that.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/StackView.h"
#include "KestrevaneSDK/slide/TimelineViewType.h"
#include "KestrevaneSDK/slide/TimerBarView.h"

namespace kestrevane {

class TimersView : public platform::StackView, public TimelineViewType {
public:
    /// The most bars a row holds: far more than fit side by side on any screen.
    static constexpr int maximumCount = 100;

    /// A row of `count` empty bars (none for a count of 0 or less, `maximumCount` for a larger
    /// count).
    static std::shared_ptr<TimersView> create(int count);
    explicit TimersView(int count);

    /// The number of bars the row was made with.
    int count() const { return count_; }
    /// The bars, in slide order (made once with the row; progress and colours change them in
    /// place).
    const std::vector<std::shared_ptr<TimerBarView>>& timerBars() const { return bars_; }

    /// Bars before `index` full, bars after it empty, bar `index` at `value` (kept within 0
    /// to 1). An index outside the row moves no bar.
    void setProgress(int index, double value) override;
    /// Every bar, finished ones included, takes the colour pair, in a 0.2 s animation.
    void setTimeline(const std::string& foreground, const std::string& background) override;
    platform::View& asView() override { return *this; }

private:
    int count_ = 0;
    std::vector<std::shared_ptr<TimerBarView>> bars_;
};

} // namespace kestrevane
