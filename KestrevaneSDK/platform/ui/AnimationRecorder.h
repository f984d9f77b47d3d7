#pragma once
// Every view animation, transition and property-animator start, in call order, so tests can
// assert on durations, delays, options and springs. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    /// The view of a content transition.
    std::weak_ptr<View> view;
    /// Clock uptime when the animation began.
    double startedAt = 0;
    /// False when animations were disabled at the time (the completion then runs on the next
    /// turn of the main queue).
    bool animated = true;
};

class AnimationRecorder {
public:
    static AnimationRecorder& shared();

    const std::vector<AnimationRecord>& records() const { return records_; }
    void record(AnimationRecord r) { records_.push_back(std::move(r)); }
    void clear() { records_.clear(); }

private:
    std::vector<AnimationRecord> records_;
};

} // namespace kestrevane::platform
