#include "testing/platform/ui/ScrollDriver.h"

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

void ScrollDriver::drag(ScrollView& scrollView, Point translation, Point velocity, int steps, double stepSeconds) {
    if (steps < 1) steps = 1;
    scrollView.beginDragging();
    for (int i = 1; i <= steps; ++i) {
        MainQueue::shared().advance(stepSeconds);
        scrollView.dragTo({translation.x * i / steps, translation.y * i / steps});
    }
    scrollView.endDragging(velocity);
}

void ScrollDriver::fling(ScrollView& scrollView, Point translation, int steps, double stepSeconds) {
    if (steps < 1) steps = 1;
    const double ms = stepSeconds * 1000;
    const Point velocity{-translation.x / steps / ms, -translation.y / steps / ms};
    drag(scrollView, translation, velocity, steps, stepSeconds);
}

} // namespace kestrevane::platform
