#pragma once
// Where the UI layer reports every view animation, transition and property-animator start, in
// call order, with its durations, delays, options and springs: what a renderer would play.
// Nothing is installed by default (headless: animations only run their blocks and complete on
// the clock). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/ViewTypes.h"

namespace kestrevane::platform {

class View;

struct AnimationRecord {
    enum class Kind { animate, spring, keyframes, keyframe, transition, propertyAnimator };
    Kind kind = Kind::animate;
    double duration = 0;
    double delay = 0;
    AnimationOptions options = AnimationOptions::none;
    std::optional<double> springDamping;
    std::optional<double> springVelocity;
    /// Key frames: start and duration relative to the enclosing key-frame animation.
    double relativeStart = 0;
    double relativeDuration = 0;
    /// Property animators: "easeInOut", "easeIn", "easeOut", "linear", "cubic" or "spring".
    std::string curve;
    /// Property animators on a "cubic" curve: its two control points.
    std::optional<Point> controlPoint1;
    std::optional<Point> controlPoint2;
    /// The view of a content transition.
    std::weak_ptr<View> view;
    /// Clock uptime when the animation began.
    double startedAt = 0;
    /// False when animations were disabled at the time (the completion then runs on the next
    /// turn of the main queue).
    bool animated = true;
};

class AnimationObserver {
public:
    virtual ~AnimationObserver() = default;
    /// An animation began (before its block runs).
    virtual void animationStarted(const AnimationRecord& record) = 0;

    /// The observer told from now on; null: none.
    static void setShared(std::shared_ptr<AnimationObserver> observer);
    static std::shared_ptr<AnimationObserver> shared();
    /// Tells the installed observer, if any (the UI layer calls this).
    static void report(const AnimationRecord& record);
};

} // namespace kestrevane::platform
