/*
 * Keeps a stack of child controllers and shows the view of the top one inside its own view.
 * Pushes, pops and whole replacements each build the next stack and hand it to replaceStack, which
 * updates the parent links, sends the appearance calls and swaps the views. Until the view is
 * loaded only the stack and the links change, and viewDidLoad then places the top view. An
 * outgoing top that leaves the stack of a loaded controller stays a child until the change
 * finishes, after its last appearance call.
 */
#include "KestrevaneSDK/platform/ui/NavigationController.h"

#include <algorithm>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) {
    if (root) stack_.push_back(root);
}

void NavigationController::viewDidLoad() {
    // Controllers given at construction become children once the controller has identity.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Controllers that replaceStack linked before the view was loaded already have this parent and
    // are skipped, so they don't get didMoveToParent twice.
    for (const auto& c : stack_)
        if (c->parent() != self) {
            addChild(c);
            c->didMoveToParent(self);
        }
    if (auto top = topViewController()) {
        top->view()->setFrame(view()->bounds());
        top->view()->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        view()->addSubview(top->view());
    }
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (auto presented = presentedViewController()) return presented;
    return top;
}

// Uses viewIfLoaded() so that asking never loads a view. The top counts only once its view is
// inside this one; the outgoing controller of a running change is left out, as replaceStack sends
// its calls itself.
std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearanceForwarding() const {
    auto top = topViewController();
    if (top && top->isViewLoaded() && isViewLoaded() && top->viewIfLoaded()->isDescendant(*viewIfLoaded()))
        return {top};
    return {};
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // Null, or a controller already on the stack, is ignored: a push never moves an existing entry
    // to the top.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto next = stack_;
    next.push_back(controller);
    replaceStack(std::move(next), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    auto next = stack_;
    next.pop_back();
    replaceStack(std::move(next), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.size() < 2) return {};
    // The argument refers into stack_, which replaceStack overwrites, so popToViewController must
    // not read it after that call.
    return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end()) return {};
    // Copied out before stack_ is replaced. With the stack A, B, C, D and B as the target, popped
    // is C, D and the next stack is A, B. A target that is already on top pops nothing.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    if (popped.empty()) return {};
    replaceStack(std::vector<std::shared_ptr<ViewController>>(stack_.begin(), it + 1), animated);
    return popped;
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                              bool animated) {
    replaceStack(controllers, animated);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    (void)animated;
    navigationBarHidden_ = hidden;
}

void NavigationController::replaceStack(std::vector<std::shared_ptr<ViewController>> next, bool animated) {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Both tops are taken before stack_ is overwritten, since the later steps still need the
    // outgoing one.
    auto oldTop = topViewController();
    auto newTop = next.empty() ? nullptr : next.back();
    // Children follow the stack.
    for (const auto& c : stack_)
        if (std::find(next.begin(), next.end(), c) == next.end() && c != oldTop) {
            c->willMoveToParent(nullptr);
            c->removeFromParent();
        }
    for (const auto& c : next)
        if (c->parent() != self) {
            addChild(c);
            c->didMoveToParent(self);
        }
    stack_ = std::move(next);
    if (oldTop == newTop || !isViewLoaded()) {
        // No transition follows here, so an old top that left the stack is unlinked now instead of
        // in finish.
        if (oldTop && oldTop != newTop && std::find(stack_.begin(), stack_.end(), oldTop) == stack_.end()) {
            oldTop->willMoveToParent(nullptr);
            oldTop->removeFromParent();
        }
        return;
    }
    const bool onScreen = appearanceState() == AppearanceState::appeared;
    if (onScreen) {
        // The will-calls go out before the new view is inserted; finish sends the matching end
        // calls, so it has to use the same onScreen value.
        if (oldTop) oldTop->beginAppearanceTransition(false, animated);
        if (newTop) newTop->beginAppearanceTransition(true, animated);
    }
    if (newTop) {
        newTop->view()->setFrame(view()->bounds());
        newTop->view()->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        view()->addSubview(newTop->view());
    }
    std::weak_ptr<NavigationController> weak = self;
    // Holds this controller weakly, so a pending animation doesn't keep it alive, but both tops
    // strongly, so they live until their end calls.
    auto finish = [weak, oldTop, newTop, onScreen] {
        auto nav = weak.lock();
        if (oldTop) {
            // A view that was moved to another superview in the meantime is left there.
            if (auto v = oldTop->viewIfLoaded(); v && nav && v->superview() == nav->viewIfLoaded()) v->removeFromSuperview();
        }
        if (onScreen) {
            if (oldTop) oldTop->endAppearanceTransition();
            if (newTop) newTop->endAppearanceTransition();
        }
        // Tested against the stack as it is when the change ends. After a push the old top is
        // still on the stack and stays a child; after a pop it is gone and is unlinked.
        if (oldTop && nav && std::find(nav->stack_.begin(), nav->stack_.end(), oldTop) == nav->stack_.end()) {
            oldTop->willMoveToParent(nullptr);
            oldTop->removeFromParent();
        }
    };
    // The animation block is empty: View::animate only serves to run finish after
    // transitionDuration.
    if (animated && onScreen)
        View::animate(transitionDuration, [] {}, [finish](bool) { finish(); });
    else
        finish();
}

} // namespace kestrevane::platform
