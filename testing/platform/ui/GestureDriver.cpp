/*
 * Turns scripted gestures into a finger going down, moving and lifting, with the main queue's
 * clock moved before each later event. The view overloads look up the recognizers and the
 * recognizer overloads wrap the one given; both then run the same sequence code. A finger that is
 * already up ignores further moves and lifts.
 */
#include "testing/platform/ui/GestureDriver.h"

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {
// Zero or a negative time leaves out the timed advance and runs the work that is already due.
void advance(double seconds) {
    if (seconds > 0)
        MainQueue::shared().advance(seconds);
    else
        MainQueue::shared().runUntilIdle();
}
} // namespace

void GestureDriver::TouchSequence::move(Point point, double afterSeconds) {
    // Returns before the clock is touched, so a move after the lift costs no time either.
    if (!touch_.isDown()) return;
    advance(afterSeconds);
    touch_.move(point);
}

void GestureDriver::TouchSequence::up(double afterSeconds) {
    if (!touch_.isDown()) return;
    advance(afterSeconds);
    touch_.up();
}

GestureDriver::TouchSequence GestureDriver::touch(const std::shared_ptr<View>& view, Point point) {
    return TouchSequence(recognizersFor(view), point);
}

GestureDriver::TouchSequence GestureDriver::touch(const std::shared_ptr<GestureRecognizer>& recognizer, Point point) {
    return TouchSequence({recognizer}, point);
}

void GestureDriver::pan(std::vector<std::shared_ptr<GestureRecognizer>> list, const std::vector<Sample>& samples) {
    if (samples.empty()) return;
    TouchSequence sequence(std::move(list), samples.front().point);
    double previous = samples.front().time;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Sample times count from the first sample, while move wants the gap since the last event:
        // times 0, 0.1 and 0.3 give gaps of 0.1 and 0.2.
        sequence.move(samples[i].point, samples[i].time - previous);
        previous = samples[i].time;
    }
    sequence.up();
}

void GestureDriver::pan(const std::shared_ptr<View>& view, const std::vector<Sample>& samples) {
    pan(recognizersFor(view), samples);
}

void GestureDriver::pan(const std::shared_ptr<GestureRecognizer>& recognizer, const std::vector<Sample>& samples) {
    pan(std::vector<std::shared_ptr<GestureRecognizer>>{recognizer}, samples);
}

void GestureDriver::tap(const std::vector<std::shared_ptr<GestureRecognizer>>& list, Point point, int taps,
                        double interval) {
    for (int i = 0; i < taps; ++i) {
        // The wait falls between taps, so three taps at 0.1 move the clock by 0.2 in total. A
        // count of zero or less touches nothing.
        if (i > 0) advance(interval);
        TouchSequence sequence(list, point);
        sequence.up();
    }
}

void GestureDriver::tap(const std::shared_ptr<View>& view, Point point, int taps, double interval) {
    // The recognizers are looked up once, before the first tap, and the same list serves the whole
    // series.
    tap(recognizersFor(view), point, taps, interval);
}

void GestureDriver::tap(const std::shared_ptr<GestureRecognizer>& recognizer, Point point, int taps, double interval) {
    tap(std::vector<std::shared_ptr<GestureRecognizer>>{recognizer}, point, taps, interval);
}

void GestureDriver::longPress(const std::shared_ptr<View>& view, Point point, double seconds) {
    TouchSequence sequence(recognizersFor(view), point);
    // The whole hold passes while the finger is still down, so a press timer can fire before the
    // lift.
    sequence.up(seconds);
}

void GestureDriver::longPress(const std::shared_ptr<GestureRecognizer>& recognizer, Point point, double seconds) {
    TouchSequence sequence({recognizer}, point);
    sequence.up(seconds);
}

} // namespace kestrevane::platform
