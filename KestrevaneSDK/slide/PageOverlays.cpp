/*
 * Keeps two placeholders over one area, one for loading and one holding the refresh button. Each
 * is shown and dismissed by itself: showing one does not take the other down, so the caller orders
 * the calls. The loading one takes the view set on the shared Kestrevane object, read at each
 * show, while the button's look is settled once at construction.
 */
#include "KestrevaneSDK/slide/PageOverlays.h"

#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/PlaceholderProtocol.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"

namespace kestrevane {

namespace {

std::shared_ptr<platform::Control> makeRefreshButton(PageOverlayStyle::RefreshButton look) {
    auto& entry = Kestrevane::shared();
    std::shared_ptr<platform::Control> button;
    if (look == PageOverlayStyle::RefreshButton::image) {
        auto plain = platform::Button::create(platform::ButtonType::custom);
        plain->setImage(entry.refreshImage, platform::ControlState::normal);
        button = plain;
    } else {
        // The icon maker is optional; without one the button is created with a null icon.
        button = CustomIconButton::create(entry.refreshIconView ? entry.refreshIconView() : nullptr);
        button->setBackgroundColor(platform::Color::clear());
    }
    button->setFrame(platform::Rect{0, 0, 80, 80});
    return button;
}

} // namespace

PageOverlays::PageOverlays(const std::shared_ptr<platform::View>& area, const PageOverlayStyle& style,
                           std::function<void(platform::Control&)> refreshAction)
    : placeholder_(CSPlaceholderView::initWithView(area)), refreshPlaceholder_(CSPlaceholderView::initWithView(area)),
      refreshButton_(makeRefreshButton(style.refreshButton)) {
    placeholder_->setBackgroundColor(style.loadingBackground);
    placeholder_->setTintColor(style.tint);
    refreshPlaceholder_->setBackgroundColor(style.refreshBackground);
    refreshPlaceholder_->setTintColor(style.tint);
    refreshButton_->addTarget(this, std::move(refreshAction), platform::ControlEvent::touchUpInside);
}

PageOverlays::~PageOverlays() = default;

bool PageOverlays::isLoadingShowing() const { return placeholder_->isShowing(); }

bool PageOverlays::isRefreshShowing() const { return refreshPlaceholder_->isShowing(); }

void PageOverlays::showLoading(std::function<void()> shown) {
    // The wrapper lets callers pass an empty function, which would throw std::bad_function_call if
    // called directly.
    auto completion = [shown = std::move(shown)] {
        if (shown) shown();
    };
    if (auto host = Kestrevane::shared().placeholderView) {
        // The host's placeholder may be an object that is not a view; it cannot be shown then, and
        // the activity indicator below takes its place.
        if (auto view = std::dynamic_pointer_cast<platform::View>(host)) {
            placeholder_->showView(view, false, completion);
            host->start();
            return;
        }
    }
    placeholder_->showActivityIndicatorAnimated(false, completion);
}

void PageOverlays::dismissLoading(bool animated, const std::string& id, KSVLogLevel level, const std::string& function) {
    // Asked for without checking that the overlay is showing, so the record below is written on
    // every call.
    placeholder_->dismissAnimated(animated, {});
    logMessage(level, "PlaceholderDismiss (id: " + id + ")", function, __LINE__);
}

bool PageOverlays::showRefresh(std::function<void()> shown) {
    // A second call while the overlay stands returns false and drops its `shown`, which never
    // runs.
    if (refreshPlaceholder_->isShowing()) return false;
    refreshPlaceholder_->showView(refreshButton_, false, [shown = std::move(shown)] {
        if (shown) shown();
    });
    return true;
}

void PageOverlays::dismissRefresh(bool animated) {
    if (refreshPlaceholder_->isShowing()) refreshPlaceholder_->dismissAnimated(animated, {});
}

void PageOverlays::dismissAll() {
    // Both go without animation, and no dismissal record is written, unlike `dismissLoading`.
    placeholder_->dismissAnimated(false, {});
    refreshPlaceholder_->dismissAnimated(false, {});
}

} // namespace kestrevane
