#include "testing/platform/ui/ScrollDriver.h"

#include <algorithm>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TouchSequence.h"

namespace kestrevane::platform {

void ScrollDriver::drag(ScrollView& scrollView, Point translation, Point velocity, int steps, double stepSeconds) {
    if (steps < 1) steps = 1;
    auto pan = scrollView.panGestureRecognizer();
    // Window points are fixed before the content moves: the finger stays where it is put.
    const Rect b = scrollView.bounds();
    const Point start{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    auto windowPoint = [&](Point travel) {
        return scrollView.convert(Point{start.x + travel.x, start.y + travel.y}, static_cast<const View*>(nullptr));
    };
    std::vector<Point> points;
    for (int i = 1; i <= steps; ++i) points.push_back(windowPoint({translation.x * i / steps, translation.y * i / steps}));
    // The finger's speed over the last millisecond gives the release velocity: it is the
    // opposite of the offset's, in points per second.
    const double lastMs = std::min(0.001, stepSeconds / 2);
    const Point beforeLast =
        windowPoint({translation.x + velocity.x * 1000 * lastMs, translation.y + velocity.y * 1000 * lastMs});

    TouchSequence touch({pan}, windowPoint({0, 0}));
    for (int i = 0; i < steps; ++i) {
        if (i + 1 < steps) {
            MainQueue::shared().advance(stepSeconds);
        } else {
            MainQueue::shared().advance(stepSeconds - lastMs);
            touch.move(beforeLast);
            MainQueue::shared().advance(lastMs);
        }
        touch.move(points[std::size_t(i)]);
    }
    touch.up();
}

void ScrollDriver::fling(ScrollView& scrollView, Point translation, int steps, double stepSeconds) {
    if (steps < 1) steps = 1;
    const double ms = stepSeconds * 1000;
    const Point velocity{-translation.x / steps / ms, -translation.y / steps / ms};
    drag(scrollView, translation, velocity, steps, stepSeconds);
}

} // namespace kestrevane::platform
