#pragma once
// Test driver for scroll views: a finger drag that moves the clock, delivered as touches to
// the scroll view's own pan recognizer (so the pan's translation and velocity are readable
// from the delegate callbacks, as on a device). `drag` puts a finger down at the centre of
// the visible content, moves it in `steps` equal steps of `stepSeconds` each (advancing the
// clock before each), then lifts it so that the pan's release velocity is `velocity` (points
// per millisecond in the direction the offset moves, as scrollViewWillEndDragging receives
// it; the last millisecond of the last step carries it). The pan begins only once the finger
// has travelled its hysteresis and only along an axis the scroll view can scroll. A
// deceleration that follows runs on the clock; advance it (MainQueue::advance) to let it
// finish. Main thread only.
#include "KestrevaneSDK/platform/ui/ScrollView.h"

namespace kestrevane::platform {

class ScrollDriver {
public:
    /// `translation` is the finger's travel in the scroll view's coordinates (a finger moving
    /// left scrolls content right).
    static void drag(ScrollView& scrollView, Point translation, Point velocity, int steps = 10,
                     double stepSeconds = 1.0 / 60);
    /// A drag that releases with the finger's speed of the last step as velocity.
    static void fling(ScrollView& scrollView, Point translation, int steps = 10, double stepSeconds = 1.0 / 60);
};

} // namespace kestrevane::platform
