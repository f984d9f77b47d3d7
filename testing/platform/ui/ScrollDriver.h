#pragma once
// Test driver for scroll views: a finger drag that moves the clock. `drag` begins a drag,
// moves the content in `steps` equal steps of `stepSeconds` each (advancing the clock before
// each), then releases with `velocity` (points per millisecond in the direction the offset
// moves, as scrollViewWillEndDragging receives it). A deceleration that follows runs on the
// clock; advance it (MainQueue::advance) to let it finish. Main thread only.
#include "KestrevaneSDK/platform/ui/ScrollView.h"

namespace kestrevane::platform {

class ScrollDriver {
public:
    /// `translation` is the finger's travel (a finger moving left scrolls content right).
    static void drag(ScrollView& scrollView, Point translation, Point velocity, int steps = 10,
                     double stepSeconds = 1.0 / 60);
    /// A drag that releases with the finger's speed of the last step as velocity.
    static void fling(ScrollView& scrollView, Point translation, int steps = 10, double stepSeconds = 1.0 / 60);
};

} // namespace kestrevane::platform
