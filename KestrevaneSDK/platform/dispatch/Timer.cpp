/*
 * Turns one-shot clock entries into timers, and one-shot timers into a frame loop. A due entry
 * posts to the main queue, where the timer checks that it is still valid and expected, runs its
 * block and, when repeating, schedules the next entry. The display link works a level above,
 * making a new timer after each frame. Each object guards its changing state with its own mutex
 * and releases it before running a caller's block or target, so these may call back in.
 */
#include "KestrevaneSDK/platform/dispatch/Timer.h"

#include <cmath>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

namespace {
// A timer interval of zero or less fires as soon as possible, as on the platform; repeating
// timers are held to a small minimum so that they can never spin.
constexpr double kMinimumRepeatInterval = 0.0001;
} // namespace

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    // The timer owns itself from here on, so the caller may drop the returned pointer;
    // `invalidate` ends the hold.
    timer->selfWhileScheduled_ = timer;
    timer->scheduleNext(Clock::shared().uptime() + timer->interval_);
    return timer;
}

void Timer::scheduleNext(double due) {
    std::weak_ptr<Timer> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    fireDate_ = due;
    token_ = Clock::shared().schedule(
        due,
        [weak, due] {
            // Holds only a weak pointer, so a queued item does not prolong the life of an
            // invalidated timer.
            MainQueue::shared().async([weak, due] {
                if (auto timer = weak.lock()) timer->onDue(due);
            });
        },
        Clock::FiredBy::mainQueuePump);
}

void Timer::onDue(double due) {
    {
        std::lock_guard lock(mutex_);
        // Drops an item that was queued before an invalidation, or whose due time is no longer the
        // scheduled one.
        if (!valid_ || due != fireDate_) return;
    }
    // The block may invalidate the timer and so release its hold on itself; this keeps the object
    // alive until the method returns.
    auto keepAlive = shared_from_this();
    if (!repeats_) {
        fire();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++fireCount_;
    }
    block_(*this);
    // Next fire: the first multiple of the interval after now (missed fires are skipped).
    double now = Clock::shared().uptime();
    double next = due + interval_;
    // Stays on the original grid: due at 10 with interval 2 and now 15, 12 has passed, so floor(5
    // / 2) + 1 = 3 intervals give 16. At exactly 14 the result is also 16, always later than now.
    if (next <= now) next = due + interval_ * (std::floor((now - due) / interval_) + 1);
    // Does nothing if the block invalidated the timer.
    scheduleNext(next);
}

void Timer::fire() {
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        ++fireCount_;
    }
    auto keepAlive = shared_from_this();
    block_(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    std::shared_ptr<Timer> self;
    std::uint64_t token = 0;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        token = token_;
        // Moved out under the lock but released after it, since this may be the last reference and
        // would destroy the locked mutex.
        self.swap(selfWhileScheduled_);
    }
    if (token) Clock::shared().cancel(token);
    // `self` (the run loop's hold) is released here, after the lock.
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

double Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

std::uint64_t Timer::fireCount() const {
    std::lock_guard lock(mutex_);
    return fireCount_;
}

// ---- DisplayLink ----------------------------------------------------------------------

DisplayLink::DisplayLink(Target target) : target_(std::move(target)) {}

std::shared_ptr<DisplayLink> DisplayLink::create(Target target) {
    return std::make_shared<DisplayLink>(std::move(target));
}

void DisplayLink::setPreferredFramesPerSecond(int fps) {
    std::lock_guard lock(mutex_);
    fps_ = fps < 0 ? 0 : fps;
}

int DisplayLink::preferredFramesPerSecond() const {
    std::lock_guard lock(mutex_);
    return fps_;
}

double DisplayLink::duration() const {
    std::lock_guard lock(mutex_);
    // An unset rate gives 1/60 s; 50 gives 0.02 s.
    return 1.0 / (fps_ > 0 ? fps_ : 60);
}

void DisplayLink::addToMainRunLoop() {
    {
        std::lock_guard lock(mutex_);
        if (!valid_ || running_) return;
        running_ = true;
    }
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    // The timer holds the link weakly, so a link nobody else owns goes away and its frames stop.
    auto timer = Timer::scheduledTimer(duration(), false, [weak](Timer&) {
        if (auto link = weak.lock()) link->tick();
    });
    std::lock_guard lock(mutex_);
    timer_ = std::move(timer);
}

void DisplayLink::tick() {
    Target target;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        timestamp_ = Clock::shared().uptime();
        // A paused link keeps ticking and updating its timestamp; only the target call is skipped,
        // so resuming needs no restart.
        if (!paused_) target = target_;
    }
    if (target) target(*this);
    // One frame at a time so that a changed rate applies to the next frame.
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    auto timer = Timer::scheduledTimer(duration(), false, [weak](Timer&) {
        if (auto link = weak.lock()) link->tick();
    });
    std::lock_guard lock(mutex_);
    // The target or another thread may have invalidated the link since the first check; the new
    // timer is then cancelled here, as `invalidate` could not have seen it.
    if (valid_) {
        timer_ = std::move(timer);
    } else {
        timer->invalidate();
    }
}

void DisplayLink::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

bool DisplayLink::isPaused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void DisplayLink::invalidate() {
    std::shared_ptr<Timer> timer;
    Target target;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        timer.swap(timer_);
        // The target is destroyed after the lock is released, because what it captured may call
        // into the link as it goes.
        target.swap(target_);
    }
    if (timer) timer->invalidate();
}

bool DisplayLink::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

double DisplayLink::timestamp() const {
    std::lock_guard lock(mutex_);
    return timestamp_;
}

} // namespace kestrevane::platform
