#pragma once
// One progress bar of a story's timeline: a thin track (2 points high, centred, full width)
// coloured with the timeline's background colour, and a fill from its leading edge coloured
// with the foreground colour, whose width is the bar's width times `percents`. Main thread
// only. Make bars with `create`: the bar lays out its track and fill once it has a shared
// owner.
#include <memory>

#include "KestrevaneSDK/models/Timeline.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class TimerBarView : public platform::View {
public:
    /// An empty bar (percents 0, fill width 0) with the default colours ("#ffffffff" fill,
    /// "#ffffff50" track) on a clear background.
    static std::shared_ptr<TimerBarView> create(const platform::Rect& frame = {});
    /// Use `create`; the constructor alone leaves the track and fill out.
    explicit TimerBarView(const platform::Rect& frame);

    /// 0 = empty, 1 = full.
    double percents = 0;
    Timeline timeline;
    const std::shared_ptr<platform::View>& container() const { return container_; }
    const std::shared_ptr<platform::View>& barView() const { return barView_; }
    /// The width of the fill; its constant is the fill's width in points.
    const std::shared_ptr<platform::LayoutConstraint>& widthConstraint() const { return widthConstraint_; }

    /// Sets `percents` and the fill width (the bar's current width times `percents`).
    void applyPercents(double value);

private:
    void setupContainer();
    void setupBar();

    std::shared_ptr<platform::View> container_;
    std::shared_ptr<platform::View> barView_;
    std::shared_ptr<platform::LayoutConstraint> widthConstraint_;
};

} // namespace kestrevane
