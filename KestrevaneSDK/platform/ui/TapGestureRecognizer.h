#pragma once
// A tap: recognized when the touch lifts for the `numberOfTapsRequired`-th time, each touch
// staying within `allowableMovement` points of where it went down, and each next tap going
// down within `maximumTapInterval` seconds (on the clock) of the previous lift; otherwise
// it fails.
#include <cstdint>

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

namespace kestrevane::platform {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double maximumTapInterval = 0.35;
    static constexpr double allowableMovement = 10;

    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return 1; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void reset() override;
    bool isDiscrete() const override { return true; }

protected:
    bool mayStillRecognize() const override { return GestureRecognizer::mayStillRecognize() || awaitingNextTap_; }

private:
    int tapsRequired_ = 1;
    int taps_ = 0;
    bool awaitingNextTap_ = false;
    std::uint64_t generation_ = 0;
    Point down_;
};

} // namespace kestrevane::platform
