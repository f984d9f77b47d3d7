/*
 * Keeps a cell's content view, made on first request, and its optional background at the size of
 * the cell, both when they are attached and on each layout pass.
 */
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"

namespace kestrevane::platform {

CollectionViewCell::CollectionViewCell(const Rect& frame) : CollectionReusableView(frame) {}

std::shared_ptr<View> CollectionViewCell::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<View>(bounds());
        contentView_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
        addSubview(contentView_);
    }
    return contentView_;
}

void CollectionViewCell::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) {
        view->setFrame(bounds());
        // Index 0 puts the background behind the content view, whichever of the two was attached
        // first.
        insertSubview(view, 0);
    }
}

void CollectionViewCell::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    if (contentView_) contentView_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

} // namespace kestrevane::platform
