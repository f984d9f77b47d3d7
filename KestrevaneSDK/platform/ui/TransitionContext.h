#pragma once
// What an animator gets for one presentation or dismissal: the container view, the
// controllers and views involved, their frames, and the call that ends the transition.
// `viewForKey` is null for the presenter's view when the presentation keeps it on screen
// (the animator must not move it), as on the platform. Main thread only.
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class View;
class ViewController;

enum class TransitionContextKey { from, to };

class TransitionContext : public std::enable_shared_from_this<TransitionContext> {
public:
    struct Setup {
        std::shared_ptr<View> container;
        std::shared_ptr<ViewController> from;
        std::shared_ptr<ViewController> to;
        std::shared_ptr<View> fromView;  // null when the animator must leave it alone
        std::shared_ptr<View> toView;
        Rect fromInitialFrame, fromFinalFrame, toInitialFrame, toFinalFrame;
        bool animated = true;
        bool interactive = false;
        ModalPresentationStyle style = ModalPresentationStyle::fullScreen;
        std::function<void(bool)> onComplete;           // the transition's ending
        std::function<void(bool cancelled)> onInteractionEnd;  // finish/cancel of an interaction
    };
    explicit TransitionContext(Setup setup) : s_(std::move(setup)) {}

    std::shared_ptr<View> containerView() const { return s_.container; }
    std::shared_ptr<ViewController> viewControllerForKey(TransitionContextKey key) const;
    std::shared_ptr<View> viewForKey(TransitionContextKey key) const;
    /// Rect::zero() for controllers the transition does not place.
    Rect initialFrame(const std::shared_ptr<ViewController>& controller) const;
    Rect finalFrame(const std::shared_ptr<ViewController>& controller) const;
    bool isAnimated() const { return s_.animated; }
    bool isInteractive() const { return s_.interactive; }
    bool transitionWasCancelled() const { return cancelled_; }
    ModalPresentationStyle presentationStyle() const { return s_.style; }

    void updateInteractiveTransition(double percentComplete);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();
    double percentComplete() const { return percent_; }

    /// Ends the transition; only the first call counts.
    void completeTransition(bool didComplete);
    bool isCompleted() const { return completed_; }

private:
    Setup s_;
    bool cancelled_ = false;
    bool completed_ = false;
    double percent_ = 0;
};

} // namespace kestrevane::platform
