#pragma once
// A view that shows a story's slide timeline, as `TimelineManager` drives it. Adopted only by
// views (`TimersView`); `asView()` is the view itself, whose subviews are the bars and whose
// alpha the manager sets. Main thread only.
#include <string>

namespace kestrevane {

namespace platform {
class View;
}

class TimelineViewType {
public:
    virtual ~TimelineViewType() = default;
    /// Bars before `index` full, bars after it empty, bar `index` at `value` (0 to 1).
    virtual void setProgress(int index, double value) = 0;
    /// Recolours every bar: fill `foreground`, track `background` ("#RRGGBBAA" texts).
    virtual void setTimeline(const std::string& foreground, const std::string& background) = 0;
    virtual platform::View& asView() = 0;
};

} // namespace kestrevane
