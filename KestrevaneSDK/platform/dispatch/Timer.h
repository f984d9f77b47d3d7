#pragma once
// Run-loop timers and the display link. Both fire on the main queue and are driven by the
// one clock. A scheduled timer keeps itself alive until it is invalidated (or, when it does
// not repeat, until it fired).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrevane::platform {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    /// Schedules a timer on the main run loop: first fire after `interval` seconds, then every
    /// `interval` seconds when `repeats` (missed fires are skipped, never bunched up).
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    /// Stops the timer for good; safe from any thread and from inside its own block.
    void invalidate();
    bool isValid() const;
    /// Runs the block now (on the calling thread) without changing the schedule; a
    /// non-repeating timer is invalidated by it.
    void fire();
    double timeInterval() const { return interval_; }
    /// Uptime of the next fire (clock uptime, seconds).
    double fireDate() const;
    /// Times the block ran.
    std::uint64_t fireCount() const;

    Timer(double interval, bool repeats, Block block);

private:
    void scheduleNext(double due);
    void onDue(double due);

    const double interval_;
    const bool repeats_;
    Block block_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    double fireDate_ = 0;
    std::uint64_t token_ = 0;
    std::uint64_t fireCount_ = 0;
    std::shared_ptr<Timer> selfWhileScheduled_;
};

/// Calls its target once per frame on the main queue at the preferred rate (60 by default).
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Target = std::function<void(DisplayLink&)>;

    static std::shared_ptr<DisplayLink> create(Target target);
    explicit DisplayLink(Target target);

    /// Frames per second; 0 means the display's rate (60). Takes effect on the next frame.
    void setPreferredFramesPerSecond(int fps);
    int preferredFramesPerSecond() const;
    /// Starts delivering frames on the main run loop.
    void addToMainRunLoop();
    void setPaused(bool paused);
    bool isPaused() const;
    /// Stops for good and releases the target.
    void invalidate();
    bool isValid() const;
    /// Uptime of the last frame and the interval between frames.
    double timestamp() const;
    double duration() const;

private:
    void tick();
    mutable std::mutex mutex_;
    Target target_;
    int fps_ = 0;
    bool paused_ = false;
    bool valid_ = true;
    bool running_ = false;
    double timestamp_ = 0;
    std::shared_ptr<Timer> timer_;
};

} // namespace kestrevane::platform
