/*
 * Shows one image by storing it in the view and its layer's contents, and derives both size
 * answers from that image.
 */
#include "KestrevaneSDK/platform/ui/ImageView.h"

namespace kestrevane::platform {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(Image::Pointer image) : View(Rect()) {
    setUserInteractionEnabled(false);
    // Read before the move below empties `image`; null keeps the zero frame.
    if (image) setFrame(Rect(0, 0, image->size().width, image->size().height));
    setImage(std::move(image));
}

void ImageView::setImage(Image::Pointer image) {
    image_ = std::move(image);
    layer()->setContents(image_);
    invalidateIntrinsicContentSize();
}

void ImageView::startAnimating() {
    if (!animationImages_.empty()) animating_ = true;
}

Size ImageView::intrinsicContentSize() const {
    // Without an image layout gets no preference, while sizeThatFits answers zero.
    if (!image_) return {noIntrinsicMetric, noIntrinsicMetric};
    return {image_->size().width, image_->size().height};
}

Size ImageView::sizeThatFits(Size) const {
    if (!image_) return {};
    return {image_->size().width, image_->size().height};
}

} // namespace kestrevane::platform
