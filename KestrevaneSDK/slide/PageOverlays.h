#pragma once
// The two overlays that stand over a library page while it cannot be shown: the loading
// overlay (the host's loading view, started, or an activity indicator) and the refresh overlay
// holding the refresh button. Both are made over one area; neither is shown at creation.
// Main thread only; closures handed out hold nothing but what they name weakly.
#include <functional>
#include <memory>
#include <string>

#include "KestrevaneSDK/core/KSVLogLevel.h"
#include "KestrevaneSDK/platform/ui/Color.h"

namespace kestrevane {

namespace platform {
class Control;
class View;
} // namespace platform

class CSPlaceholderView;

/// How a page kind's overlays look.
struct PageOverlayStyle {
    /// The refresh button: the entry object's `refreshIconView` (an icon button) or its
    /// `refreshImage` (a plain button); 80 × 80 points, clear, either way.
    enum class RefreshButton { iconView, image };

    platform::Color loadingBackground = platform::Color::clear();
    platform::Color refreshBackground = platform::Color::clear();
    platform::Color tint = platform::Color::gray();
    RefreshButton refreshButton = RefreshButton::iconView;
};

class PageOverlays {
public:
    /// Overlays over `area`; `refreshAction` runs on the refresh button's touch-up-inside.
    PageOverlays(const std::shared_ptr<platform::View>& area, const PageOverlayStyle& style,
                 std::function<void(platform::Control&)> refreshAction);
    ~PageOverlays();
    PageOverlays(const PageOverlays&) = delete;
    PageOverlays& operator=(const PageOverlays&) = delete;

    const std::shared_ptr<CSPlaceholderView>& placeholder() const { return placeholder_; }
    const std::shared_ptr<CSPlaceholderView>& refreshPlaceholder() const { return refreshPlaceholder_; }
    const std::shared_ptr<platform::Control>& refreshButton() const { return refreshButton_; }

    bool isLoadingShowing() const;
    bool isRefreshShowing() const;

    /// Shows the loading overlay, not animated: the entry object's `placeholderView` (then its
    /// `start()`), else the activity indicator. `shown` runs once it shows.
    void showLoading(std::function<void()> shown = {});
    /// Dismisses the loading overlay and logs "PlaceholderDismiss (id: <id>)" at `level`.
    void dismissLoading(bool animated, const std::string& id, KSVLogLevel level, const std::string& function);
    /// Shows the refresh button in the refresh overlay, not animated, unless it shows already;
    /// `shown` runs once it shows. False (nothing done) when it was showing.
    bool showRefresh(std::function<void()> shown = {});
    /// Dismisses the refresh overlay when it shows.
    void dismissRefresh(bool animated);
    /// Both overlays dismissed, not animated (a host's loading view is handed back).
    void dismissAll();

private:
    std::shared_ptr<CSPlaceholderView> placeholder_;
    std::shared_ptr<CSPlaceholderView> refreshPlaceholder_;
    std::shared_ptr<platform::Control> refreshButton_;
};

} // namespace kestrevane
