#pragma once
// Every view animation, transition and property-animator start, in call order, so tests can
// assert on durations, delays, options and springs. `shared()` is installed as the UI layer's
// animation observer when first used (the test environment does so at start). Main thread only.
#include <vector>

#include "KestrevaneSDK/platform/ui/AnimationObserver.h"

namespace kestrevane::platform {

class AnimationRecorder final : public AnimationObserver {
public:
    static AnimationRecorder& shared();
    /// Makes `shared()` the animation observer again (after something else replaced it).
    static void install();

    const std::vector<AnimationRecord>& records() const { return records_; }
    void clear() { records_.clear(); }

    void animationStarted(const AnimationRecord& record) override { records_.push_back(record); }

private:
    std::vector<AnimationRecord> records_;
};

} // namespace kestrevane::platform
