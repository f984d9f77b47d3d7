/*
 * Recognizes a press by racing a delayed main-queue block against the touch. The block moves the
 * state to began unless the touch has lifted, strayed or been reset first, which is detected
 * through generation_.
 */
#include "KestrevaneSDK/platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

void LongPressGestureRecognizer::touchesBegan(const Touch& touch) {
    GestureRecognizer::touchesBegan(touch);
    down_ = touch.locationInWindow;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // A queued block is not cancelled but outdated. If touch 1 lifts at 0.2 s, generation_ goes to
    // 2 and the next touch makes it 3, so the first block wakes with 1 and does nothing.
    MainQueue::shared().asyncAfter(minimumPressDuration_, [weak, generation] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self || self->generation_ != generation || !self->touching_) return;
        if (self->state() == GestureState::possible) self->setState(GestureState::began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == GestureState::possible) {
        const Point p = touch.locationInWindow;
        // Straight-line distance from the first contact, with the limit itself allowed: 6 across
        // and 8 down is exactly 10 and still passes by default.
        if (std::hypot(p.x - down_.x, p.y - down_.y) > allowableMovement_) {
            ++generation_;
            setState(GestureState::failed);
        }
    } else if (state() == GestureState::began || state() == GestureState::changed) {
        setState(GestureState::changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    ++generation_;
    if (state() == GestureState::began || state() == GestureState::changed)
        setState(GestureState::ended);
    else if (state() == GestureState::possible)
        setState(mayStillRecognize() ? GestureState::ended : GestureState::failed);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    ++generation_;
}

} // namespace kestrevane::platform
