/*
 * Plays synthetic touches into gesture recognizers. A TouchSequence is one finger from down to up
 * or cancel: its constructor picks the recognizers, joins them in a fresh arena and sends the
 * down, and later calls update the one touch_ record and deliver it. Pan, tap and long press are
 * built from such sequences, with waits run through the main queue between steps. The view
 * overloads collect recognizers from the view upwards, while the recognizer overloads drive just
 * the one given.
 */
#include "KestrevaneSDK/platform/ui/GestureDriver.h"

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/GestureArena.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {
// With no time to pass, zero or negative, it still runs work that is already due.
void advance(double seconds) {
    if (seconds > 0)
        MainQueue::shared().advance(seconds);
    else
        MainQueue::shared().runUntilIdle();
}

bool terminal(GestureState s) {
    return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed;
}
} // namespace

GestureDriver::TouchSequence::TouchSequence(std::vector<std::shared_ptr<GestureRecognizer>> recognizers, Point down)
    : arena_(std::make_shared<GestureArena>()) {
    touch_.locationInWindow = down;
    touch_.timestamp = Clock::shared().uptime();
    for (const auto& r : recognizers) {
        if (!r || !r->isEnabled()) continue;
        // A finished recognizer starts afresh, but one still in possible is not reset, so whatever
        // it has gathered carries over from one tap of a series to the next. This comes before the
        // delegate is asked, so a recognizer that then declines the touch has been reset too.
        if (terminal(r->state())) r->reset();
        if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, touch_)) continue;
        recognizers_.push_back(r);
        arena_->add(r);
        // The recognizer shares ownership of the arena, which holds its members weakly, so no
        // ownership cycle forms. Everyone joins before the first touchesBegan, so the first
        // recognizer to act already sees all its rivals.
        r->arena_ = arena_;
    }
    down_ = true;
    deliver(&GestureRecognizer::touchesBegan);
}

// A sequence dropped while the finger is down ends with a lift, which is why pan, tap and
// longPress cannot leave a touch hanging.
GestureDriver::TouchSequence::~TouchSequence() {
    if (down_ && arena_) up();
}

void GestureDriver::TouchSequence::deliver(void (GestureRecognizer::*handler)(const Touch&)) {
    for (const auto& r : recognizers_) {
        if (!r->isEnabled()) continue;
        // The state is read just before each delivery, because a recognizer earlier in the list
        // may have failed this one during the same pass.
        const GestureState s = r->state();
        if (s == GestureState::failed || s == GestureState::cancelled) continue;
        if (s == GestureState::ended && handler != &GestureRecognizer::touchesBegan) continue;
        ((*r).*handler)(touch_);
    }
}

void GestureDriver::TouchSequence::move(Point point, double afterSeconds) {
    if (!down_) return;
    // The wait comes first, so work due in it still sees the old position, and the timestamp is
    // taken after it.
    advance(afterSeconds);
    touch_.locationInWindow = point;
    touch_.timestamp = Clock::shared().uptime();
    deliver(&GestureRecognizer::touchesMoved);
}

void GestureDriver::TouchSequence::up(double afterSeconds) {
    if (!down_) return;
    advance(afterSeconds);
    touch_.timestamp = Clock::shared().uptime();
    // Cleared before delivery, so an action that calls up() or cancel() again, or the destructor
    // later, finds nothing left to do.
    down_ = false;
    deliver(&GestureRecognizer::touchesEnded);
}

void GestureDriver::TouchSequence::cancel() {
    if (!down_) return;
    touch_.timestamp = Clock::shared().uptime();
    down_ = false;
    deliver(&GestureRecognizer::touchesCancelled);
}

// Deepest view first, then its ancestors. Delivery follows this order, so a child's recognizer
// gets the chance to recognize before its parent's.
std::vector<std::shared_ptr<GestureRecognizer>> GestureDriver::recognizersFor(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<GestureRecognizer>> list;
    for (auto v = view; v; v = v->superview())
        for (const auto& r : v->gestureRecognizers()) list.push_back(r);
    return list;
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
        // Sample times are absolute and turned into waits: samples at 0, 0.1 and 0.3 put the
        // finger down at the first point, then move after 0.1 and after 0.2. The lift happens at
        // the last point.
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
        // The interval lies only between taps: three taps wait twice.
        if (i > 0) advance(interval);
        TouchSequence sequence(list, point);
        sequence.up();
    }
}

void GestureDriver::tap(const std::shared_ptr<View>& view, Point point, int taps, double interval) {
    tap(recognizersFor(view), point, taps, interval);
}

void GestureDriver::tap(const std::shared_ptr<GestureRecognizer>& recognizer, Point point, int taps, double interval) {
    tap(std::vector<std::shared_ptr<GestureRecognizer>>{recognizer}, point, taps, interval);
}

void GestureDriver::longPress(const std::shared_ptr<View>& view, Point point, double seconds) {
    TouchSequence sequence(recognizersFor(view), point);
    // The time passes inside up() before the lift, so the finger is still down while timed work
    // runs.
    sequence.up(seconds);
}

void GestureDriver::longPress(const std::shared_ptr<GestureRecognizer>& recognizer, Point point, double seconds) {
    TouchSequence sequence({recognizer}, point);
    sequence.up(seconds);
}

} // namespace kestrevane::platform
