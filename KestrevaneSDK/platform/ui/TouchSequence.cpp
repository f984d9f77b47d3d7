/*
 * Carries one finger's touch from down to up or cancel through a set of gesture recognizers fixed
 * at construction. The constructor selects them, joins them to one shared arena and delivers the
 * began event; move, up and cancel then update the single stored touch and pass it to those still
 * in play. Once down_ is cleared, further events do nothing.
 */
#include "KestrevaneSDK/platform/ui/TouchSequence.h"

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/GestureArena.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {
bool terminal(GestureState s) {
    return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed;
}
} // namespace

TouchSequence::TouchSequence(std::vector<std::shared_ptr<GestureRecognizer>> recognizers, Point down,
                             std::optional<double> timestamp)
    : arena_(std::make_shared<GestureArena>()) {
    touch_.locationInWindow = down;
    touch_.timestamp = timestamp.value_or(Clock::shared().uptime());
    for (const auto& r : recognizers) {
        if (!r || !r->isEnabled()) continue;
        // A recognizer still failed or cancelled from an earlier touch would be skipped by
        // deliver, so it starts afresh.
        if (terminal(r->state())) r->reset();
        if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, touch_)) continue;
        recognizers_.push_back(r);
        arena_->add(r);
        r->arena_ = arena_;
    }
    down_ = true;
    // Sent only after all have joined the arena, so the first to react already has its rivals
    // there.
    deliver(&GestureRecognizer::touchesBegan);
}

TouchSequence::~TouchSequence() {
    // A moved-from sequence keeps down_ but has lost its arena_, so it does not lift the finger
    // that its successor now tracks.
    if (down_ && arena_) up();
}

std::vector<std::shared_ptr<GestureRecognizer>> TouchSequence::recognizersFor(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<GestureRecognizer>> list;
    for (auto v = view; v; v = v->superview())
        for (const auto& r : v->gestureRecognizers()) list.push_back(r);
    return list;
}

void TouchSequence::deliver(void (GestureRecognizer::*handler)(const Touch&)) {
    for (const auto& r : recognizers_) {
        if (!r->isEnabled()) continue;
        // Read just before each call, because an earlier recognizer in this loop may have changed
        // the state of a later one.
        const GestureState s = r->state();
        if (s == GestureState::failed || s == GestureState::cancelled) continue;
        if (s == GestureState::ended && handler != &GestureRecognizer::touchesBegan) continue;
        ((*r).*handler)(touch_);
    }
}

void TouchSequence::move(Point point, std::optional<double> timestamp) {
    if (!down_) return;
    touch_.locationInWindow = point;
    touch_.timestamp = timestamp.value_or(Clock::shared().uptime());
    deliver(&GestureRecognizer::touchesMoved);
}

void TouchSequence::up(std::optional<double> timestamp) {
    if (!down_) return;
    touch_.timestamp = timestamp.value_or(Clock::shared().uptime());
    // Cleared before delivery, so a handler that calls up or cancel again has no effect.
    down_ = false;
    deliver(&GestureRecognizer::touchesEnded);
}

void TouchSequence::cancel() {
    if (!down_) return;
    touch_.timestamp = Clock::shared().uptime();
    down_ = false;
    deliver(&GestureRecognizer::touchesCancelled);
}

} // namespace kestrevane::platform
