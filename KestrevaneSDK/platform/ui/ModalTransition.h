#pragma once
// One running presentation or dismissal (the machinery behind ViewController::present and
// dismiss; the order of calls is documented in ViewController.h). Internal to the UI layer.
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class View;
class ViewController;
class PresentationController;
class AnimatedTransitioning;
class InteractiveTransitioning;
class TransitionContext;
class TransitionCoordinator;

class ModalTransition : public std::enable_shared_from_this<ModalTransition> {
public:
    enum class Kind { presentation, dismissal };

    /// Starts presenting `presented` over `presenting` (`source` is the controller the call
    /// was made on). The caller has checked the refusals.
    static void present(const std::shared_ptr<ViewController>& presenting,
                        const std::shared_ptr<ViewController>& presented,
                        const std::shared_ptr<ViewController>& source, bool animated, std::function<void()> completion);
    /// Starts dismissing `presented` (and, first and without animation, whatever it presents).
    /// `interactive` starts the transition under the user's finger (sheet swipes);
    /// `onEnd(finished)` runs before `completion`.
    static std::shared_ptr<ModalTransition> dismiss(const std::shared_ptr<ViewController>& presented, bool animated,
                                                    bool interactive, std::function<void()> completion,
                                                    std::function<void(bool finished)> onEnd = {});

    Kind kind() const { return kind_; }
    std::shared_ptr<TransitionCoordinator> coordinator() const { return coordinator_; }
    std::shared_ptr<TransitionContext> context() const { return context_.lock(); }

private:
    void run(double builtInDuration);
    void finishPresentation(bool finished);
    void finishDismissal(bool finished);
    void end(bool finished);
    static void dismissAtOnce(std::shared_ptr<ViewController> presented);

    Kind kind_ = Kind::presentation;
    std::shared_ptr<ViewController> presenting_;
    std::shared_ptr<ViewController> presented_;
    std::shared_ptr<PresentationController> controller_;
    std::shared_ptr<AnimatedTransitioning> animator_;
    std::shared_ptr<InteractiveTransitioning> interactor_;
    std::weak_ptr<TransitionContext> context_;  // the context owns the transition
    std::shared_ptr<TransitionCoordinator> coordinator_;
    std::shared_ptr<View> container_;
    bool animated_ = true;
    bool removesPresenter_ = false;
    std::function<void()> completion_;
    std::function<void(bool)> onEnd_;
};

} // namespace kestrevane::platform
