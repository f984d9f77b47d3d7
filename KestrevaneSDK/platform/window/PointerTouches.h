#pragma once
// Turns a desktop pointer and keyboard into what a finger and a keyboard do to a platform
// window: a button press starts a touch on the view under it (its recognizers and those of
// its ancestors), moves move it, the release lifts it. A press and release on an enabled
// control that no recognizer took (none recognized, or those that did leave the view its
// touches) and that ends inside the control taps it, as a finger tapping a button does; one
// on a collection view's cell selects the cell, and one on a web view that stays near the
// press reaches its page (unless the pages take their own input, as live pages in a desktop
// window do). Every scroll view under the pointer drags its content. A release
// right where and soon after the last move keeps the movement's speed (a flick).
// The pointer's own times (when the toolkit's events say the pointer did what it did) time the
// touch where they are given, so a touch whose events are handled late, or several at once,
// keeps the speed the pointer had; without them each event counts as done when it is handled.
// A mouse wheel's or a touchpad's vertical scroll moves the innermost scroll view under the
// pointer that can move its content that way, within its content (the views that only scroll
// sideways, the story strip and the banner carousel, are left to a drag: a wheel would leave a
// carousel between two banners). Keys go to the window's first responder when it takes text.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/TouchSequence.h"

namespace kestrevane::platform {

class Control;
class View;
class GestureRecognizer;
class Window;

class PointerTouches {
public:
    explicit PointerTouches(std::weak_ptr<Window> window) : window_(std::move(window)) {}

    /// Points are window points; `time` is when the pointer did it, in seconds on any steady
    /// scale of the caller's (only the differences within one touch count). A press while a
    /// touch is down lifts that one first.
    void pressed(Point point, std::optional<double> time = std::nullopt);
    /// Nothing while no touch is down.
    void moved(Point point, std::optional<double> time = std::nullopt);
    void released(Point point, std::optional<double> time = std::nullopt);
    void cancelled();
    bool isDown() const { return sequence_.has_value(); }
    /// Whether a recognizer took the touch that is down (recognized it, keeping its touches
    /// from the view under it): a page that sees the touch too must not take it for its own.
    bool isTaken() const;
    /// The pages of web views get the pointer's events themselves: a tap is not handed on.
    void setPagesTakeTheirOwnInput(bool own) { pagesTakeTheirOwnInput_ = own; }

    /// A vertical scroll of `deltaY` points at `point` (positive: toward the content's end, as
    /// a wheel turned down). Nothing while a touch is down. Returns whether a scroll view moved.
    bool scrolled(Point point, double deltaY);

    /// Returns false when no first responder takes text (or it refused).
    bool typed(const std::string& text);
    bool backspace();

private:
    std::weak_ptr<Window> window_;
    std::optional<TouchSequence> sequence_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<Control> control_;
    std::weak_ptr<View> pressedView_;
    Point pressedAt_;
    bool wandered_ = false; // the pointer went a pan's distance from the press
    bool pagesTakeTheirOwnInput_ = false;
    Point last_;            // where the pointer last was while down
    double lastMoved_ = 0;  // when it got there, on the clock's uptime scale
    // The pointer's times of this touch less the clock's uptime at its press: none when the
    // press came without one.
    std::optional<double> timeBase_;
    // When the pointer did what it did at `time`, on the clock's uptime scale.
    double touchTime(std::optional<double> time) const;
};

} // namespace kestrevane::platform
