#pragma once
// An image view: an image (or a highlighted one), its content mode, and a frame animation of
// `animationImages` over `animationDuration` (recorded, not played). Its intrinsic size is
// the image's size in points.
#include <vector>

#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(Image::Pointer image);

    Image::Pointer image() const { return image_; }
    void setImage(Image::Pointer image);
    Image::Pointer highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image::Pointer image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool v) { highlighted_ = v; }

    const std::vector<Image::Pointer>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<Image::Pointer> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    /// 0 repeats forever.
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int n) { animationRepeatCount_ = n; }
    /// Starts only with animation images.
    void startAnimating();
    void stopAnimating() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;

private:
    Image::Pointer image_;
    Image::Pointer highlightedImage_;
    bool highlighted_ = false;
    std::vector<Image::Pointer> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
};

} // namespace kestrevane::platform
