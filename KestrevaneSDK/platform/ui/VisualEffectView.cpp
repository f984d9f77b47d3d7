/*
 * Keeps an optional blur style and creates its content view on first request, adding it as a
 * subview. Each layout pass then resizes that content view to the current bounds.
 */
#include "KestrevaneSDK/platform/ui/VisualEffectView.h"

namespace kestrevane::platform {

VisualEffectView::VisualEffectView(std::optional<BlurEffectStyle> effect, const Rect& frame)
    : View(frame), effect_(effect) {}

std::shared_ptr<View> VisualEffectView::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<View>(bounds());
        contentView_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        addSubview(contentView_);
    }
    return contentView_;
}

void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    // The null check keeps layout from creating a content view nobody has asked for.
    if (contentView_) contentView_->setFrame(bounds());
}

} // namespace kestrevane::platform
