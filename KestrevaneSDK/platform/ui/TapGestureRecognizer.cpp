/*
 * Counts the lifts of touches that stay nearly still and ends the gesture at the required count. A
 * lift short of that count queues a timeout on the main queue, which fails the gesture unless
 * another touch or a reset comes first. The count carries over from touch to touch and is cleared
 * in reset.
 */
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"

#include <cmath>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

void TapGestureRecognizer::touchesBegan(const Touch& touch) {
    GestureRecognizer::touchesBegan(touch);
    awaitingNextTap_ = false;
    // Outdates a queued timeout: the number it captured no longer matches, so it returns without
    // failing this tap.
    ++generation_;
    down_ = touch.locationInWindow;
}

void TapGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() != GestureState::possible) return;
    const Point p = touch.locationInWindow;
    // A drift of (6, 8) points is exactly 10 and still passes; (8, 8) is about 11.3 and fails.
    if (std::hypot(p.x - down_.x, p.y - down_.y) > allowableMovement) setState(GestureState::failed);
}

void TapGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() != GestureState::possible) return;
    ++taps_;
    if (taps_ >= tapsRequired_) {
        setState(GestureState::ended);
        return;
    }
    awaitingNextTap_ = true;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    MainQueue::shared().asyncAfter(maximumTapInterval, [weak, generation] {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (!self || self->generation_ != generation || !self->awaitingNextTap_) return;
        self->awaitingNextTap_ = false;
        self->setState(GestureState::failed);
    });
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
    awaitingNextTap_ = false;
    ++generation_;
}

} // namespace kestrevane::platform
