#pragma once
// Available from a controller while its presentation or dismissal runs: lets other code
// animate alongside the transition and learn when it ends. Alongside animations registered
// before the animation starts run when it starts (inside an animation block of the
// transition's duration); later ones run at once. Completions run when the transition ends,
// before the caller's completion, in registration order. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/ui/TransitionContext.h"

namespace kestrevane::platform {

class TransitionCoordinator {
public:
    using Block = std::function<void(TransitionContext&)>;

    explicit TransitionCoordinator(const std::shared_ptr<TransitionContext>& context) : context_(context) {}

    /// False (and nothing registered) once the transition has ended.
    bool animateAlongsideTransition(Block animation, Block completion = {});
    /// Called when an interactive transition is finished or cancelled by its driver.
    void notifyWhenInteractionChanges(Block handler);

    bool isAnimated() const;
    bool isInteractive() const;
    bool isCancelled() const;
    double transitionDuration() const { return duration_; }
    /// Null once the transition has ended and nobody holds its context.
    std::shared_ptr<TransitionContext> context() const { return context_.lock(); }

    // Used by the transition machinery.
    void start(double duration);
    void interactionChanged();
    void finish();

private:
    std::weak_ptr<TransitionContext> context_;  // the context owns the transition
    std::vector<Block> pendingAnimations_;
    std::vector<Block> completions_;
    std::vector<Block> interactionHandlers_;
    double duration_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace kestrevane::platform
