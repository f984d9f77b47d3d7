#pragma once
// The animations of a message reader coming on screen and leaving it.
//
// All animated cases run a property animator of 0.35 s on the cubic curve (0.2, 1.0),
// (0.42, 1.0), except a full-screen message leaving with the `modal` animation, which eases
// out. The transition is completed when the animator finishes (successful unless the context
// reports it cancelled). A transition without a view to animate completes at once.
//
// | animator     | animation | coming in (the "to" view)             | leaving (the "from" view)      |
// |--------------|-----------|---------------------------------------|--------------------------------|
// | bottom sheet | —         | from one view-height down to its place | down by its height             |
// | pop-up       | modal     | from one view-height down to its place | down by its height, fading out |
// |              | zoom      | from 80 % and transparent to full      | to 80 %, fading out            |
// |              | none      | at once (a zero-length animator)       | transparent at once            |
// | full screen  |           | as the pop-up                          | as the pop-up (modal eases out)|
//
// The pop-up's transition lasts 0 s with `none`; the full-screen one always 0.35 s.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/messages/IAMAppearance.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"

namespace kestrevane {

namespace platform {
class PropertyAnimator;
class TransitionContext;
class View;
} // namespace platform

/// A property animator on the messages' cubic curve.
std::shared_ptr<platform::PropertyAnimator> makeIAMCurveAnimator(double duration);
/// The view to animate: the "to" view when `presenting`, else the "from" view. Without one the
/// transition is completed at once and null is returned.
std::shared_ptr<platform::View> iamTransitionView(const std::shared_ptr<platform::TransitionContext>& context,
                                                  bool presenting);
/// A leaving view put back on screen: opaque, untransformed.
void restoreIAMView(const std::shared_ptr<platform::View>& view);
/// Completes `context` when `animator` finishes, then starts the animator. A transition that
/// ends cancelled (a swipe let go of) first runs `restoreIfCancelled`: the view is put back as
/// it was, since the animator applied its end values when it started.
void runIAMTransition(const std::shared_ptr<platform::PropertyAnimator>& animator,
                      const std::shared_ptr<platform::TransitionContext>& context,
                      std::function<void()> restoreIfCancelled = {});

class IAMBottomSheetAnimator final : public platform::AnimatedTransitioning {
public:
    static constexpr double duration = 0.35;

    explicit IAMBottomSheetAnimator(std::optional<bool> isPresented) : isPresented(isPresented) {}

    std::optional<bool> isPresented;

    double transitionDuration(const std::shared_ptr<platform::TransitionContext>& context) override;
    void animateTransition(const std::shared_ptr<platform::TransitionContext>& context) override;
};

/// What the pop-up's and the full-screen page's animators share.
class IAMCardAnimator : public platform::AnimatedTransitioning {
public:
    static constexpr double duration = 0.35;

    IAMCardAnimator(std::optional<bool> isPresented, std::optional<IAMAnimationType> animation)
        : isPresented(isPresented), animation(animation) {}

    std::optional<bool> isPresented;
    std::optional<IAMAnimationType> animation;
};

class IAMModalAnimator final : public IAMCardAnimator {
public:
    using IAMCardAnimator::IAMCardAnimator;
    double transitionDuration(const std::shared_ptr<platform::TransitionContext>& context) override;
    void animateTransition(const std::shared_ptr<platform::TransitionContext>& context) override;
};

class IAMFullScreenAnimator final : public IAMCardAnimator {
public:
    using IAMCardAnimator::IAMCardAnimator;
    double transitionDuration(const std::shared_ptr<platform::TransitionContext>& context) override;
    void animateTransition(const std::shared_ptr<platform::TransitionContext>& context) override;
};

} // namespace kestrevane
