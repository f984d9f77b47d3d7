#pragma once
// A navigation stack. The controllers on the stack are its children; only the top one's
// view is in the navigation controller's view and only it receives appearance calls.
// While the navigation controller is on screen a push or pop calls, in order: old top
// viewWillDisappear, new top viewWillAppear, then — right away, or when the clock passed
// `transitionDuration` for animated changes — old top viewDidDisappear, new top
// viewDidAppear. Main thread only.
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::platform {

class NavigationController : public ViewController {
public:
    static constexpr double transitionDuration = 0.35;

    explicit NavigationController(const std::shared_ptr<ViewController>& root = nullptr);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    /// The controller presented over the top one, if any, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    /// Null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    void viewDidLoad() override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const override;

private:
    void replaceStack(std::vector<std::shared_ptr<ViewController>> next, bool animated);

    std::vector<std::shared_ptr<ViewController>> stack_;
    bool navigationBarHidden_ = false;
};

} // namespace kestrevane::platform
