#pragma once
// Turns a slide script's timeline reports into a moving progress bar, a playback-state text
// for its owner and an expiry call when the slide's time is used up. A story page drives its
// row of bars with it; a banner uses it without a view, for its callbacks only.
//
// What the owner may rely on:
// - State texts, by report: start with the application active and a positive duration →
//   "play"; start with a duration of 0 or less → "freeze" (only with a view), then "play",
//   and no timer; start or before_start while the application is not active → "pause" and no
//   timer; pause → "pause"; stop → "stop"; before_start → "stop" (the bar goes back to 0).
// - While a slide plays, the bar moves in steps of 1/128 s (slides under 4 s), 1/64 s (under
//   6 s) or 1/32 s (6 s and longer). The position is the reported one plus the clock's uptime
//   elapsed since the start, so late or skipped timer fires never slow the slide down; the
//   bar never passes full. `expiredHandler(index)` is called once, at the uptime where the
//   slide's remaining time is used up (on the next turn of the main queue when none is left).
// - A slide index outside the row moves no bar; the slide still counts and expires.
// - Pause, stop, before_start, expiry and the manager's end leave no timer running; a start
//   replaces a running one. The handlers are called on the main queue and never after the
//   manager is gone.
// Main thread only. Hold the manager in a std::shared_ptr (`create`): its timer reaches it
// weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/slide/TimelineData.h"
#include "KestrevaneSDK/slide/TimelineViewType.h"

namespace kestrevane {

namespace platform {
class Timer;
}

class TimelineManager : public std::enable_shared_from_this<TimelineManager> {
public:
    using StateHandler = std::function<void(const std::string& state)>;
    using ExpiredHandler = std::function<void(int index)>;

    /// The steps of the bar's motion, in seconds.
    static constexpr double shortSlideStep = 1.0 / 128;   // slides under 4 s
    static constexpr double middleSlideStep = 1.0 / 64;   // slides under 6 s
    static constexpr double longSlideStep = 1.0 / 32;     // slides of 6 s and more

    static std::shared_ptr<TimelineManager> create(std::shared_ptr<TimelineViewType> timelineView,
                                                   StateHandler stateHandler, ExpiredHandler expiredHandler);
    /// Use `create` (or std::make_shared): without a shared owner the timer cannot reach the
    /// manager and a started slide never moves.
    TimelineManager(std::shared_ptr<TimelineViewType> timelineView, StateHandler stateHandler,
                    ExpiredHandler expiredHandler);
    ~TimelineManager();
    TimelineManager(const TimelineManager&) = delete;
    TimelineManager& operator=(const TimelineManager&) = delete;

    /// Stores the report and acts on its action (see above), then applies the one-bar
    /// visibility rule.
    void update(const TimelineData& data);
    /// Hands the colour pair to the view; nothing without a view.
    void setTimeline(const std::string& foreground, const std::string& background);

    /// Plays the stored slide from its reported position (nothing before the first report).
    void start();
    /// Empties the current bar and reports "stop" (nothing before the first report).
    void reset();
    /// With a view: alpha 1, except for a row of exactly one bar, which shows only while
    /// the slide reports a duration other than 0.
    void updateVisibility();

    const std::shared_ptr<TimelineViewType>& timelineView() const { return timelineView_; }
    /// The running step timer, if any.
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    /// Position in the current slide, seconds: the reported one, moved on while it plays.
    double currentTime() const { return currentTime_; }
    /// The last report; none until the first update.
    const std::optional<TimelineData>& data() const { return data_; }

private:
    void invalidateTimer();
    void scheduleTick(double interval, bool repeats);
    void tick(bool last);
    void moveBar(double value);

    std::shared_ptr<TimelineViewType> timelineView_;
    std::shared_ptr<platform::Timer> timer_;
    double currentTime_ = 0;
    std::optional<TimelineData> data_;
    ExpiredHandler expiredHandler_;
    StateHandler stateHandler_;

    // The running slide: the position reported at its start, the uptime of that start, its
    // length and the step of the bar.
    double startTime_ = 0;
    double startUptime_ = 0;
    double durationSeconds_ = 0;
    double step_ = 0;
};

} // namespace kestrevane
