#pragma once
// A long press: begins when the touch has stayed down for `minimumPressDuration` seconds on
// the clock without moving more than `allowableMovement` points; then reports moves as
// changes and ends when the touch lifts. Lifting or moving too far before that fails it.
#include <cstdint>

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

namespace kestrevane::platform {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void reset() override;

private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    std::uint64_t generation_ = 0;
    Point down_;
};

} // namespace kestrevane::platform
