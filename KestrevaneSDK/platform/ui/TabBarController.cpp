/*
 * Keeps the tab controllers as children and swaps the selected one's view into this controller's
 * own view. Replacing the tabs or selecting another one updates tabs_ and selected_ first, then
 * hands the old and the new tab to show. Until this controller's view is loaded show does nothing,
 * so viewDidLoad puts in the tab that was chosen before then.
 */
#include "KestrevaneSDK/platform/ui/TabBarController.h"

#include <algorithm>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
    auto self = shared_from_this();
    // Read before tabs_ is replaced, because selected_ is an index into the old list.
    auto old = selectedViewController();
    // A dropped tab that was selected is skipped here: it stays a child until show has taken its
    // view down, and is detached last.
    for (const auto& c : tabs_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end() && c != old) {
            c->willMoveToParent(nullptr);
            c->removeFromParent();
        }
    tabs_ = controllers;
    for (const auto& c : tabs_)
        if (c->parent() != self) {
            addChild(c);
            c->didMoveToParent(self);
        }
    selected_ = tabs_.empty() ? npos : 0;
    auto next = selectedViewController();
    // When the first new tab is the one already selected, show is not run and its view stays where
    // it is.
    if (old != next) show(old, next);
    if (old && std::find(tabs_.begin(), tabs_.end(), old) == tabs_.end()) {
        old->willMoveToParent(nullptr);
        old->removeFromParent();
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(tabs_.begin(), tabs_.end(), controller);
    if (it != tabs_.end()) setSelectedIndex(std::size_t(it - tabs_.begin()));
}

void TabBarController::setSelectedIndex(std::size_t index) {
    if (index >= tabs_.size() || index == selected_) return;
    auto old = selectedViewController();
    selected_ = index;
    show(old, selectedViewController());
}

void TabBarController::viewDidLoad() {
    if (auto tab = selectedViewController()) show(nullptr, tab);
}

std::vector<std::shared_ptr<ViewController>> TabBarController::childrenForAppearanceForwarding() const {
    auto tab = selectedViewController();
    if (tab && tab->isViewLoaded() && isViewLoaded() && tab->viewIfLoaded()->isDescendant(*viewIfLoaded()))
        return {tab};
    return {};
}

// Both transitions begin before the views are swapped and end after it. When this controller has
// not fully appeared, the views are swapped without appearance calls.
void TabBarController::show(const std::shared_ptr<ViewController>& oldTab, const std::shared_ptr<ViewController>& newTab) {
    if (!isViewLoaded()) return;
    const bool onScreen = appearanceState() == AppearanceState::appeared;
    if (onScreen) {
        if (oldTab) oldTab->beginAppearanceTransition(false, false);
        if (newTab) newTab->beginAppearanceTransition(true, false);
    }
    if (oldTab) {
        if (auto v = oldTab->viewIfLoaded(); v && v->superview() == viewIfLoaded()) v->removeFromSuperview();
    }
    if (newTab) {
        newTab->view()->setFrame(viewIfLoaded()->bounds());
        newTab->view()->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        viewIfLoaded()->addSubview(newTab->view());
    }
    if (onScreen) {
        if (oldTab) oldTab->endAppearanceTransition();
        if (newTab) newTab->endAppearanceTransition();
    }
}

} // namespace kestrevane::platform
