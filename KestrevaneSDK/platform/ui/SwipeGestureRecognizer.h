#pragma once
// A swipe: recognized when the touch lifts having travelled at least `minimumDistance`
// points in one of the permitted directions (more along that axis than across it) within
// `maximumDuration` seconds; otherwise it fails.
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

namespace kestrevane::platform {

enum class SwipeDirection : unsigned { right = 1, left = 2, up = 4, down = 8 };
constexpr SwipeDirection operator|(SwipeDirection a, SwipeDirection b) {
    return static_cast<SwipeDirection>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double minimumDistance = 50;
    static constexpr double maximumDuration = 0.5;

    using GestureRecognizer::GestureRecognizer;

    SwipeDirection direction() const { return direction_; }
    void setDirection(SwipeDirection d) { direction_ = d; }

    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    bool isDiscrete() const override { return true; }

private:
    SwipeDirection direction_ = SwipeDirection::right;
    Touch down_;
};

} // namespace kestrevane::platform
