#pragma once
// Test driver for gestures: scripted touches that move the clock, delivered through the
// platform's TouchSequence. A touch on a view goes to the enabled recognizers of that view and
// its ancestors (deepest first), which then exclude each other by the rules of
// GestureRecognizer.h; a touch on a recognizer goes to it alone. Points are window
// coordinates; times are seconds on the clock, moved with MainQueue::advance before each later
// event (so timers such as a long press's fire in between). Main thread only.
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TouchSequence.h"

namespace kestrevane::platform {

class View;

class GestureDriver {
public:
    struct Sample {
        Point point;
        double time = 0;  // seconds after the first sample
    };

    /// One finger: down at construction, then moves, then up or cancel. Destroying an
    /// unfinished sequence lifts the finger where it is.
    class TouchSequence {
    public:
        TouchSequence(std::vector<std::shared_ptr<GestureRecognizer>> recognizers, Point down)
            : touch_(std::move(recognizers), down) {}

        /// Advances the clock by `afterSeconds`, then moves the finger to `point`.
        void move(Point point, double afterSeconds = 0);
        /// Advances the clock by `afterSeconds`, then lifts the finger where it is.
        void up(double afterSeconds = 0);
        void cancel() { touch_.cancel(); }
        bool isDown() const { return touch_.isDown(); }

    private:
        platform::TouchSequence touch_;
    };

    /// The recognizers a touch on `view` reaches.
    static std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& view) {
        return platform::TouchSequence::recognizersFor(view);
    }

    static TouchSequence touch(const std::shared_ptr<View>& view, Point point);
    static TouchSequence touch(const std::shared_ptr<GestureRecognizer>& recognizer, Point point);

    /// Down at the first sample, a move to each later one, up at the last.
    static void pan(const std::shared_ptr<View>& view, const std::vector<Sample>& samples);
    static void pan(const std::shared_ptr<GestureRecognizer>& recognizer, const std::vector<Sample>& samples);
    /// `taps` quick taps at `point`, `interval` seconds apart (between a lift and the next
    /// touch). The clock is not moved after the last lift.
    static void tap(const std::shared_ptr<View>& view, Point point, int taps = 1, double interval = 0.1);
    static void tap(const std::shared_ptr<GestureRecognizer>& recognizer, Point point, int taps = 1,
                    double interval = 0.1);
    /// Down at `point`, held for `seconds`, then up.
    static void longPress(const std::shared_ptr<View>& view, Point point, double seconds);
    static void longPress(const std::shared_ptr<GestureRecognizer>& recognizer, Point point, double seconds);

private:
    static void pan(std::vector<std::shared_ptr<GestureRecognizer>> list, const std::vector<Sample>& samples);
    static void tap(const std::vector<std::shared_ptr<GestureRecognizer>>& list, Point point, int taps,
                    double interval);
};

} // namespace kestrevane::platform
