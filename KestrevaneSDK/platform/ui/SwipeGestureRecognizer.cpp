/*
 * Stores the touch on the way down and judges the whole movement once, on lift, from the two end
 * points and their times.
 */
#include "KestrevaneSDK/platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace kestrevane::platform {

void SwipeGestureRecognizer::touchesBegan(const Touch& touch) {
    GestureRecognizer::touchesBegan(touch);
    down_ = touch;
}

void SwipeGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    // Leaves a state that has already been settled untouched.
    if (state() != GestureState::possible) return;
    const double dx = touch.locationInWindow.x - down_.locationInWindow.x;
    const double dy = touch.locationInWindow.y - down_.locationInWindow.y;
    const bool quick = touch.timestamp - down_.timestamp <= maximumDuration;
    SwipeDirection moved;
    double distance;
    // An exact diagonal counts as vertical.
    if (std::fabs(dx) > std::fabs(dy)) {
        moved = dx > 0 ? SwipeDirection::right : SwipeDirection::left;
        distance = std::fabs(dx);
    } else {
        moved = dy > 0 ? SwipeDirection::down : SwipeDirection::up;
        distance = std::fabs(dy);
    }
    // Directions are bit flags: right | left is 3, so a left swipe (2) passes and an up swipe (4)
    // fails.
    const bool permitted = (static_cast<unsigned>(direction_) & static_cast<unsigned>(moved)) != 0;
    setState(quick && permitted && distance >= minimumDistance ? GestureState::ended : GestureState::failed);
}

} // namespace kestrevane::platform
