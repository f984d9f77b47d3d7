#pragma once
// One finger on the screen, as the window system delivers it: down at construction, then
// moves, then up or cancel. The touch goes to the enabled recognizers it was given (for a
// touch on a view: `recognizersFor(view)`, those of the view and its ancestors, deepest
// first), which then exclude each other by the rules of GestureRecognizer.h. A recognizer
// whose delegate refuses the touch does not get it. Points are window coordinates; each
// event is stamped with the time given for it (seconds on the clock's uptime scale: when the
// finger did it, which may be before the event is handled), else with the clock's uptime when
// it is handled. Destroying an unfinished sequence lifts the finger where it is. Main thread
// only.
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

namespace kestrevane::platform {

class View;
class GestureArena;

class TouchSequence {
public:
    TouchSequence(std::vector<std::shared_ptr<GestureRecognizer>> recognizers, Point down,
                  std::optional<double> timestamp = std::nullopt);
    ~TouchSequence();
    TouchSequence(TouchSequence&&) = default;
    TouchSequence& operator=(TouchSequence&&) = default;

    /// The recognizers a touch on `view` reaches.
    static std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& view);

    /// Moves the finger to `point`; nothing once it is up.
    void move(Point point, std::optional<double> timestamp = std::nullopt);
    /// Lifts the finger where it is; nothing once it is up.
    void up(std::optional<double> timestamp = std::nullopt);
    /// The system takes the touch away; nothing once it is up.
    void cancel();
    bool isDown() const { return down_; }

private:
    void deliver(void (GestureRecognizer::*handler)(const Touch&));
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::shared_ptr<GestureArena> arena_;
    Touch touch_;
    bool down_ = false;
};

} // namespace kestrevane::platform
