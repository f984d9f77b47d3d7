#pragma once
// The zoom into and out of a story list's reader: presenting, the reader's view grows from the
// tapped cover to its final frame; dismissing, it shrinks into the cover of the story last
// shown. The list keeps `frame` (in `sourceView`'s coordinates) on the cover being read; an
// animator copies both when the platform asks for it, so later moves do not change a running
// transition.
//
// Without a cover to aim at (no frame or no source view) the reader fades in or out in place
// instead. A missing destination (presenting) or source view (dismissing) completes the
// transition as not finished, without animation. Main thread only.
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class ZoomAnimator : public platform::AnimatedTransitioning {
public:
    static constexpr double duration = 0.3;
    static constexpr double smallScale = 0.15;

    ZoomAnimator(bool isPresented, std::optional<platform::Rect> frame, std::shared_ptr<platform::View> sourceView)
        : isPresented(isPresented), frame_(frame), sourceView_(std::move(sourceView)) {}

    std::optional<bool> isPresented;
    const std::optional<platform::Rect>& frame() const { return frame_; }
    const std::shared_ptr<platform::View>& sourceView() const { return sourceView_; }

    double transitionDuration(const std::shared_ptr<platform::TransitionContext>& context) override;
    void animateTransition(const std::shared_ptr<platform::TransitionContext>& context) override;
    void animatePresent(const std::shared_ptr<platform::TransitionContext>& context);
    void animateDismiss(const std::shared_ptr<platform::TransitionContext>& context);

private:
    /// The centre of the cover in the container's coordinates, when there is a cover.
    std::optional<platform::Point> coverCentre(const platform::View& container) const;

    const std::optional<platform::Rect> frame_;
    const std::shared_ptr<platform::View> sourceView_;
};

class ZoomTransitionDelegate : public platform::TransitioningDelegate {
public:
    std::optional<platform::Rect> frame;
    std::shared_ptr<platform::View> sourceView;

    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) override;
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<platform::ViewController>& dismissed) override;
    std::shared_ptr<ZoomAnimator> makeAnimator(bool isPresented) const;
};

} // namespace kestrevane
