#pragma once
// The presentation controller of the popover style: it anchors the presented controller to a
// rectangle of a source view. On a pad a popover presentation without a source view is
// refused (ViewController::present reports it to UIWarnings and presents nothing); on a phone
// the popover adapts to a full-screen sheet and needs no anchor. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class View;

class PopoverPresentationController : public PresentationController {
public:
    using PresentationController::PresentationController;

    /// Held weakly, as on the platform.
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    /// In the source view's coordinates; empty: the source view's bounds.
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(const Rect& rect) { sourceRect_ = rect; }

private:
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
};

} // namespace kestrevane::platform
