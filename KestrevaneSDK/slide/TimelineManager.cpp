/*
 * Runs the clock of one slide at a time. `update` stores a report and branches on its action;
 * `start` records a base position and uptime and arms a timer through `scheduleTick`. Each `tick`
 * works out the position from that base, moves the bar, and then goes on, arms one shorter last
 * timer, or reports expiry. `timer_` doubles as the sign that a slide is running, so the paths
 * that end play clear it through `invalidateTimer`.
 */
#include "KestrevaneSDK/slide/TimelineManager.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

namespace {
// Remaining slide time below this counts as none: uptimes are sums of doubles.
constexpr double kTimelineEndTolerance = 1e-9;

bool timelineApplicationIsActive() {
    return platform::Application::shared().applicationState() == platform::ApplicationState::active;
}

double timelineStepFor(double durationSeconds) {
    if (durationSeconds < 4) return TimelineManager::shortSlideStep;
    if (durationSeconds < 6) return TimelineManager::middleSlideStep;
    return TimelineManager::longSlideStep;
}
} // namespace

std::shared_ptr<TimelineManager> TimelineManager::create(std::shared_ptr<TimelineViewType> timelineView,
                                                         StateHandler stateHandler, ExpiredHandler expiredHandler) {
    return std::make_shared<TimelineManager>(std::move(timelineView), std::move(stateHandler),
                                             std::move(expiredHandler));
}

TimelineManager::TimelineManager(std::shared_ptr<TimelineViewType> timelineView, StateHandler stateHandler,
                                 ExpiredHandler expiredHandler)
    : timelineView_(std::move(timelineView)),
      expiredHandler_(std::move(expiredHandler)),
      stateHandler_(std::move(stateHandler)) {}

TimelineManager::~TimelineManager() { invalidateTimer(); }

void TimelineManager::update(const TimelineData& data) {
    data_ = data;
    // Milliseconds become seconds, so 1500 gives 1.5; an infinite or NaN position counts as 0.
    currentTime_ = std::isfinite(data.currentTime) ? data.currentTime / 1000 : 0;
    switch (data.action) {
    case TimelineAction::start:
        start();
        break;
    case TimelineAction::pause:
        if (stateHandler_) stateHandler_("pause");
        invalidateTimer();
        break;
    case TimelineAction::stop:
        if (stateHandler_) stateHandler_("stop");
        invalidateTimer();
        break;
    case TimelineAction::stoper:
        reset();
        break;
    }
    updateVisibility();
}

void TimelineManager::setTimeline(const std::string& foreground, const std::string& background) {
    if (timelineView_) timelineView_->setTimeline(foreground, background);
}

void TimelineManager::start() {
    if (!data_) return;
    if (!timelineApplicationIsActive()) {
        if (stateHandler_) stateHandler_("pause");
        invalidateTimer();
        return;
    }
    // Cleared before the state handler runs, so a timer found after that call can only be one the
    // handler caused.
    invalidateTimer();
    // A copy, because the handler may replace `data_`; the comparison after the call needs the
    // report this start began with.
    const TimelineData data = *data_;
    durationSeconds_ = data.duration / 1000;
    currentTime_ = std::isfinite(data.currentTime) ? data.currentTime / 1000 : 0;

    if (!(durationSeconds_ > 0)) {  // also a duration that is not a number
        if (timelineView_) {
            moveBar(0);
            if (stateHandler_) stateHandler_("freeze");
        }
        if (stateHandler_) stateHandler_("play");
        return;
    }
    if (stateHandler_) stateHandler_("play");
    // The handler may have asked for something else meanwhile (a new report, a pause).
    if (timer_ || !data_ || *data_ != data) return;

    step_ = timelineStepFor(durationSeconds_);
    startTime_ = currentTime_;
    startUptime_ = platform::Clock::shared().uptime();
    const double remaining = durationSeconds_ - startTime_;
    // With a duration of 5000 and a position of 4990, 0.01 s remain, less than the 1/64 s step, so
    // a single last tick is due in 0.01 s. A position past the end gives a negative remainder,
    // raised to 0.
    if (remaining < step_) {
        scheduleTick(std::max(remaining, 0.0), false);
    } else {
        scheduleTick(step_, true);
    }
}

void TimelineManager::reset() {
    if (!data_) return;
    if (!timelineApplicationIsActive()) {
        if (stateHandler_) stateHandler_("pause");
        invalidateTimer();
        return;
    }
    invalidateTimer();
    // Only the bar goes back to empty; the position stays the reported one.
    currentTime_ = std::isfinite(data_->currentTime) ? data_->currentTime / 1000 : 0;
    if (timelineView_) moveBar(0);
    if (stateHandler_) stateHandler_("stop");
}

void TimelineManager::updateVisibility() {
    if (!timelineView_) return;
    platform::View& view = timelineView_->asView();
    // A row with no bars takes this branch too and gets alpha 1.
    if (view.subviews().size() != 1) {
        view.setAlpha(1);
        return;
    }
    view.setAlpha(data_ && data_->duration != 0 ? 1 : 0);
}

void TimelineManager::invalidateTimer() {
    if (!timer_) return;
    // `timer_` is already empty when `invalidate` runs, and the local keeps a reference until that
    // call returns.
    auto timer = std::move(timer_);
    timer_.reset();
    timer->invalidate();
}

// Overwrites `timer_` without stopping the old timer, so callers invalidate first. `repeats` also
// decides what the tick means: a one-shot timer passes `last` as true.
void TimelineManager::scheduleTick(double interval, bool repeats) {
    std::weak_ptr<TimelineManager> weak = weak_from_this();
    // A timer that does not repeat is the last step: it is due at the slide's end.
    timer_ = platform::Timer::scheduledTimer(interval, repeats, [weak, repeats](platform::Timer&) {
        // The locked pointer keeps the manager alive through the whole tick, even if a handler
        // drops the last outside owner.
        if (auto manager = weak.lock()) manager->tick(!repeats);
    });
}

void TimelineManager::tick(bool last) {
    if (!data_ || !timer_) return;
    const double now = platform::Clock::shared().uptime();
    // Taken from the base rather than added up per tick: a start at position 1 s and uptime 100
    // gives 1.5 s at uptime 100.5, however many ticks ran between.
    currentTime_ = startTime_ + (now - startUptime_);
    const double remaining = durationSeconds_ - currentTime_;
    // `last` ends the slide even when the clock reads slightly short of its end.
    if (last || remaining <= kTimelineEndTolerance) {
        currentTime_ = std::max(currentTime_, durationSeconds_);
        moveBar(1);
        // Must precede the expiry handler: a slide started from inside it sets a new `timer_`,
        // which a later invalidate would cancel.
        invalidateTimer();
        if (expiredHandler_) expiredHandler_(data_->index);
        return;
    }
    moveBar(currentTime_ / durationSeconds_);
    // The last step lands exactly on the slide's end rather than past it.
    if (remaining < step_) {
        invalidateTimer();
        scheduleTick(remaining, false);
    }
}

// Does nothing without a view, so `tick` needs no separate path for callback-only use. The clamp
// keeps a late tick from passing full.
void TimelineManager::moveBar(double value) {
    if (!timelineView_ || !data_) return;
    const int index = data_->index;
    const auto bars = timelineView_->asView().subviews().size();
    if (index < 0 || static_cast<std::size_t>(index) >= bars) return;
    timelineView_->setProgress(index, std::clamp(value, 0.0, 1.0));
}

} // namespace kestrevane
