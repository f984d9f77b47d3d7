/*
 * Turns the samples of a touch into a pan state, a translation and a velocity. Each move first
 * updates the last segment of movement and then, depending on the state, tests the travel against
 * hysteresis or reports a change. Points are stored in window coordinates and converted to a
 * view's space only when asked for.
 */
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {
Point in(const View* view, Point windowPoint) {
    return view ? view->convertFrom(windowPoint, nullptr) : windowPoint;
}
} // namespace

// With base_ at (100, 200), the touch at (130, 190) and a base translation of (5, 0), the
// window-space result is (35, -10).
Point PanGestureRecognizer::translation(const View* view) const {
    const Point now = in(view, lastTouch_.locationInWindow);
    const Point start = in(view, base_);
    return Point{now.x - start.x + baseTranslation_.x, now.y - start.y + baseTranslation_.y};
}

void PanGestureRecognizer::setTranslation(Point t, const View*) {
    // Measuring restarts at the current touch, so translation() gives t now and adds later
    // movement to it.
    base_ = lastTouch_.locationInWindow;
    baseTranslation_ = t;
}

Point PanGestureRecognizer::velocity(const View* view) const {
    if (!hasSegment_) return {};
    const double dt = segmentEnd_.timestamp - segmentStart_.timestamp;
    if (dt <= 0) return {};
    const Point a = in(view, segmentStart_.locationInWindow);
    const Point b = in(view, segmentEnd_.locationInWindow);
    return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

void PanGestureRecognizer::touchesBegan(const Touch& touch) {
    GestureRecognizer::touchesBegan(touch);
    base_ = touch.locationInWindow;
    baseTranslation_ = {};
    previous_ = touch;
    hasSegment_ = false;
}

void PanGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    // A sample that isn't later than the previous one leaves the old segment in place, so
    // velocity() keeps a positive time span.
    if (touch.timestamp > previous_.timestamp) {
        segmentStart_ = previous_;
        segmentEnd_ = touch;
        hasSegment_ = true;
    }
    previous_ = touch;
    if (state() == GestureState::possible) {
        const Point t = translation(static_cast<const View*>(nullptr));
        // Taking baseTranslation_ off leaves real finger travel, so a value from setTranslation
        // can't start the pan. A travel of (6, 8) has length 10 and just reaches hysteresis.
        const Point travel{t.x - baseTranslation_.x, t.y - baseTranslation_.y};
        if (std::hypot(travel.x, travel.y) >= hysteresis)
            setState(shouldBeginMoving(travel) ? GestureState::began : GestureState::failed);
    } else if (state() == GestureState::began || state() == GestureState::changed) {
        setState(GestureState::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() == GestureState::began || state() == GestureState::changed)
        setState(GestureState::ended);
    else if (state() == GestureState::possible)
        setState(mayStillRecognize() ? GestureState::ended : GestureState::failed);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    hasSegment_ = false;
    base_ = {};
    baseTranslation_ = {};
}

} // namespace kestrevane::platform
