#pragma once
// A property animator: animation blocks that apply their final values when the animator
// starts (blocks added while it runs apply at once), and completions that run on the main
// queue when the clock has passed the remaining duration. Pausing stops the clock for it;
// continuing resumes with the remaining fraction. Main thread only.
//
// States: inactive (not started, or finished), active (started or paused), stopped (after
// stopAnimation(false), until finishAnimation). fractionComplete runs linearly from 0 to 1
// with the clock (the timing curve is recorded, not applied).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/ViewTypes.h"

namespace kestrevane::platform {

enum class AnimatingPosition { end, start, current };
enum class AnimatingState { inactive, active, stopped };
enum class AnimationCurve { easeInOut, easeIn, easeOut, linear };

class PropertyAnimator : public std::enable_shared_from_this<PropertyAnimator> {
public:
    using Animations = std::function<void()>;
    using Completion = std::function<void(AnimatingPosition)>;

    /// With a standard curve.
    static std::shared_ptr<PropertyAnimator> make(double duration, AnimationCurve curve, Animations animations = {});
    /// With cubic control points.
    static std::shared_ptr<PropertyAnimator> make(double duration, Point controlPoint1, Point controlPoint2,
                                                  Animations animations = {});
    /// With a spring damping ratio.
    static std::shared_ptr<PropertyAnimator> make(double duration, double dampingRatio, Animations animations = {});
    /// Made and started at once (the platform's runningPropertyAnimator).
    static std::shared_ptr<PropertyAnimator> runningPropertyAnimator(double duration, double delay,
                                                                     AnimationOptions options, Animations animations,
                                                                     Completion completion = {});

    void addAnimations(Animations animations, double delayFactor = 0);
    void addCompletion(Completion completion);
    void startAnimation();
    void startAnimation(double afterDelay);
    void pauseAnimation();
    /// Resumes; `durationFactor` scales the remaining time.
    void continueAnimation(double durationFactor = 1);
    /// `withoutFinishing` true: inactive at once, no completions; false: stopped, waiting for
    /// finishAnimation.
    void stopAnimation(bool withoutFinishing);
    void finishAnimation(AnimatingPosition position);

    double duration() const { return duration_; }
    double delay() const { return delay_; }
    AnimatingState state() const { return state_; }
    bool isRunning() const { return running_; }
    double fractionComplete() const;
    /// Pauses an inactive animator at the fraction (as scrubbing does).
    void setFractionComplete(double fraction);
    bool isReversed() const { return reversed_; }
    void setReversed(bool v) { reversed_ = v; }
    bool isInterruptible() const { return interruptible_; }
    void setInterruptible(bool v) { interruptible_ = v; }
    bool pausesOnCompletion() const { return pausesOnCompletion_; }
    void setPausesOnCompletion(bool v) { pausesOnCompletion_ = v; }
    /// "easeInOut", "easeIn", "easeOut", "linear", "cubic" or "spring".
    const std::string& curveName() const { return curve_; }
    std::optional<Point> controlPoint1() const { return cp1_; }
    std::optional<Point> controlPoint2() const { return cp2_; }
    std::optional<double> dampingRatio() const { return damping_; }

    PropertyAnimator(double duration, std::string curve);

private:
    void applyPending();
    void schedule(double remainingSeconds);
    void complete(AnimatingPosition position);

    double duration_;
    double delay_ = 0;
    std::string curve_;
    std::optional<Point> cp1_, cp2_;
    std::optional<double> damping_;
    std::vector<Animations> pending_;
    std::vector<Completion> completions_;
    AnimatingState state_ = AnimatingState::inactive;
    bool running_ = false;
    bool reversed_ = false;
    bool interruptible_ = true;
    bool pausesOnCompletion_ = false;
    double fraction_ = 0;        // at the last pause
    double runStartedAt_ = 0;    // clock uptime the current run began (after its delay)
    double runFactor_ = 1;       // duration factor of the current run
    std::uint64_t generation_ = 0;
};

} // namespace kestrevane::platform
