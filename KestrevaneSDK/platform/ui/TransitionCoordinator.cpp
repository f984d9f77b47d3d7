/*
 * Queues blocks from other code and runs them as a transition starts, changes interaction and
 * ends. The machinery calls start, then finish; started_ decides whether an animation waits or
 * runs at once, and finished_ closes registration. The context is held weakly, so blocks run only
 * while it exists.
 */
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

bool TransitionCoordinator::isAnimated() const {
    auto c = context_.lock();
    return c && c->isAnimated();
}

bool TransitionCoordinator::isInteractive() const {
    auto c = context_.lock();
    return c && c->isInteractive();
}

bool TransitionCoordinator::isCancelled() const {
    auto c = context_.lock();
    return c && c->transitionWasCancelled();
}

bool TransitionCoordinator::animateAlongsideTransition(Block animation, Block completion) {
    if (finished_) return false;
    if (completion) completions_.push_back(std::move(completion));
    if (!animation) return true;
    if (started_) {
        // The lambda owns the context, so the reference given to the block stays valid.
        if (auto context = context_.lock()) View::animate(duration_, [animation, context] { animation(*context); });
    } else {
        pendingAnimations_.push_back(std::move(animation));
    }
    return true;
}

void TransitionCoordinator::notifyWhenInteractionChanges(Block handler) {
    if (handler && !finished_) interactionHandlers_.push_back(std::move(handler));
}

void TransitionCoordinator::start(double duration) {
    if (started_) return;
    started_ = true;
    duration_ = duration;
    auto blocks = std::move(pendingAnimations_);
    pendingAnimations_.clear();
    auto context = context_.lock();
    if (blocks.empty() || !context) return;
    auto run = [blocks, context] {
        for (const auto& b : blocks) b(*context);
    };
    if (context->isAnimated())
        View::animate(duration_, run);
    else
        run();
}

void TransitionCoordinator::interactionChanged() {
    auto context = context_.lock();
    if (!context) return;
    // Iterates a copy, since a handler may register another and reallocate the list.
    auto handlers = interactionHandlers_;
    for (const auto& h : handlers) h(*context);
}

void TransitionCoordinator::finish() {
    if (finished_) return;
    // A transition that ends without starting still runs its waiting animations before the
    // completions.
    if (!started_) start(duration_);
    // Set after start, so animations run directly there can still add completions, but before the
    // completions, which can add nothing more.
    finished_ = true;
    auto context = context_.lock();
    auto blocks = std::move(completions_);
    completions_.clear();
    if (!context) return;
    for (const auto& b : blocks) b(*context);
}

} // namespace kestrevane::platform
