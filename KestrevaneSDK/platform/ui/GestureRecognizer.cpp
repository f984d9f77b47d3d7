/*
 * Implements the state machine shared by gesture recognizers. Touch handlers and subclasses ask
 * for a state through setState, which decides whether the request is allowed, must wait for
 * another recognizer, or turns into a failure; applyState then commits it, fails rivals in the
 * arena, runs the actions and notifies dependents. A waiting recognizer stays in possible with
 * pending_ set until requirementFailed or requirementRecognized settles it. After a terminal
 * state, reset() is needed before it can recognize again.
 */
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "KestrevaneSDK/platform/ui/GestureArena.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {

// Either delegate's consent is enough; without delegates the two exclude each other.
bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneously(a, b)) return true;
    if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneously(b, a)) return true;
    return false;
}

} // namespace

GestureRecognizer::GestureRecognizer(Action action) { addTarget(nullptr, std::move(action)); }

void GestureRecognizer::addTarget(const void* target, Action action) {
    if (action) actions_.emplace_back(target, std::move(action));
}

void GestureRecognizer::removeTarget(const void* target) {
    if (!target) {
        actions_.clear();
        return;
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a.first == target; }),
                   actions_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    if (!enabled) {
        // An active gesture ends as cancelled, which runs its actions, while an undecided one
        // fails, which releases the recognizers waiting for it. Both go straight to applyState,
        // before enabled_ changes.
        if (isActive()) {
            applyState(GestureState::cancelled);
        } else if (state_ == GestureState::possible && mayStillRecognize()) {
            applyState(GestureState::failed);
        }
        pending_ = false;
        touching_ = false;
    }
    enabled_ = enabled;
}

void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // A recognizer requiring itself to fail would stay pending forever. Both links are weak, so
    // neither side keeps the other alive.
    if (!other || other.get() == this) return;
    requiredToFail_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

Point GestureRecognizer::location(const View* view) const {
    if (!view) return lastTouch_.locationInWindow;
    return view->convertFrom(lastTouch_.locationInWindow, nullptr);
}

void GestureRecognizer::touchesBegan(const Touch& touch) {
    lastTouch_ = touch;
    touching_ = true;
}

void GestureRecognizer::touchesMoved(const Touch& touch) { lastTouch_ = touch; }

void GestureRecognizer::touchesEnded(const Touch& touch) {
    lastTouch_ = touch;
    touching_ = false;
}

void GestureRecognizer::touchesCancelled(const Touch& touch) {
    lastTouch_ = touch;
    touching_ = false;
    if (isActive())
        setState(GestureState::cancelled);
    else if (state_ == GestureState::possible)
        setState(GestureState::failed);
}

void GestureRecognizer::reset() {
    state_ = GestureState::possible;
    pending_ = false;
    endedWhilePending_ = false;
    touching_ = false;
}

// True while a required recognizer could still go either way. Requirements come from the fixed
// list and from the delegate's answers about the others in the arena; expired, disabled or decided
// ones no longer hold this one back.
bool GestureRecognizer::waitsForRequirement() const {
    auto undecided = [](const std::shared_ptr<GestureRecognizer>& r) {
        return r && r->enabled_ && r->state_ == GestureState::possible && r->mayStillRecognize();
    };
    for (const auto& w : requiredToFail_)
        if (undecided(w.lock())) return true;
    if (arena_) {
        auto d = delegate();
        for (const auto& other : arena_->others(this))
            if (d && d->shouldRequireFailureOf(const_cast<GestureRecognizer&>(*this), *other) && undecided(other))
                return true;
    }
    return false;
}

bool GestureRecognizer::mayBegin() {
    for (const auto& w : requiredToFail_) {
        auto r = w.lock();
        if (r && (r->isActive() || r->state_ == GestureState::ended)) return false;
    }
    if (arena_) {
        for (const auto& other : arena_->others(this)) {
            // An ended state lasts until the next reset, so it only blocks when it belongs to this
            // same touch sequence.
            const bool recognized = other->isActive() || (other->state_ == GestureState::ended && other->arena_ == arena_);
            if (recognized && !simultaneous(*this, *other)) return false;
        }
    }
    // Asked last, so the delegate hears of a gesture only when nothing else blocks it.
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    return true;
}

void GestureRecognizer::setState(GestureState next) {
    if (!enabled_) return;
    // Keeps the recognizer alive if an action drops its last owner; it must be owned by a
    // shared_ptr, or this throws.
    auto self = shared_from_this();
    if (state_ == GestureState::possible) {
        if (next == GestureState::began || next == GestureState::ended) {
            if (pending_) {
                // A continuous gesture that finishes while waiting still owes both began and
                // ended, so the end is remembered for requirementFailed.
                if (next == GestureState::ended && !isDiscrete()) endedWhilePending_ = true;
                return;
            }
            if (waitsForRequirement()) {
                pending_ = true;
                pendingState_ = next;
                return;
            }
            applyState(mayBegin() ? next : GestureState::failed);
            return;
        }
        if (next == GestureState::failed || next == GestureState::cancelled) {
            pending_ = false;
            // Nothing was recognized yet, so a cancel from possible counts as a failure and runs
            // no actions.
            applyState(GestureState::failed);
        }
        return;
    }
    if (isActive() && (next == GestureState::changed || next == GestureState::ended ||
                       next == GestureState::cancelled || next == GestureState::failed)) {
        // The reverse of the above: once active, a failure is reported as cancelled, so the
        // actions learn that the gesture stopped.
        applyState(next == GestureState::failed ? GestureState::cancelled : next);
    }
}

void GestureRecognizer::applyState(GestureState next) {
    auto self = shared_from_this();
    const bool recognizing = state_ == GestureState::possible &&
                             (next == GestureState::began || next == GestureState::ended);
    // Set before any callback: failing a rival may release its dependents, and their mayBegin must
    // already see this recognizer as having recognized.
    state_ = next;
    if (recognizing && arena_) {
        for (const auto& other : arena_->others(this))
            if (other->state_ == GestureState::possible && !simultaneous(*this, *other)) {
                // Drops a waiting request, so a later requirementFailed cannot revive the rival
                // after it has failed.
                other->pending_ = false;
                other->applyState(GestureState::failed);
            }
    }
    if (next != GestureState::failed && next != GestureState::possible) fireActions();
    if (recognizing) {
        for (const auto& w : dependents_)
            if (auto d = w.lock()) d->requirementRecognized();
    } else if (next == GestureState::failed) {
        for (const auto& w : dependents_)
            if (auto d = w.lock()) d->requirementFailed();
    }
}

void GestureRecognizer::fireActions() {
    // The copy lets an action add or remove targets while the list is being run.
    auto list = actions_;
    for (const auto& a : list) a.second(*this);
}

void GestureRecognizer::requirementRecognized() {
    if (!pending_) return;
    pending_ = false;
    applyState(GestureState::failed);
}

void GestureRecognizer::requirementFailed() {
    // One failure is not enough when several are required: the request stays pending until the
    // last undecided one is settled.
    if (!pending_ || waitsForRequirement()) return;
    pending_ = false;
    const GestureState wanted = pendingState_;
    if (!mayBegin()) {
        applyState(GestureState::failed);
        return;
    }
    applyState(wanted);
    // Replays a gesture that finished while waiting: began, then ended, each running the actions.
    // The check skips the end if an action of began already stopped the gesture.
    if (endedWhilePending_ && isActive()) applyState(GestureState::ended);
    endedWhilePending_ = false;
}

} // namespace kestrevane::platform
