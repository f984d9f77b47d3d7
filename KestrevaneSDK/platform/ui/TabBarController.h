#pragma once
// A tab bar controller: its tabs are its children; only the selected one's view is shown and
// only it receives appearance calls. Selecting another tab while on screen calls old
// viewWillDisappear, new viewWillAppear, old viewDidDisappear, new viewDidAppear. Main
// thread only.
#include <cstddef>
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::platform {

class TabBarController : public ViewController {
public:
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    /// Replaces the tabs; the selection becomes the first tab (none when empty).
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
    /// `npos` when there are no tabs.
    std::size_t selectedIndex() const { return selected_; }
    /// Out-of-range indexes are ignored.
    void setSelectedIndex(std::size_t index);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void viewDidLoad() override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const override;

private:
    void show(const std::shared_ptr<ViewController>& oldTab, const std::shared_ptr<ViewController>& newTab);

    std::vector<std::shared_ptr<ViewController>> tabs_;
    std::size_t selected_ = npos;
};

} // namespace kestrevane::platform
