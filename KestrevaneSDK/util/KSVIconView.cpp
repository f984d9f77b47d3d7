/*
 * Shows one of two images in a single inner image view. create() constructs the object and then
 * runs setUp(), which makes the image view, gives it its first look and centres it. Later update()
 * calls go through the same show(), changing only the image and the alpha.
 */
#include "KestrevaneSDK/util/KSVIconView.h"

#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"

namespace kestrevane {

KSVIconView::KSVIconView(Token, platform::Image::Pointer unselectedImage, platform::Image::Pointer selectedImage)
    : platform::View(platform::Rect::zero()),
      unselectedImage_(std::move(unselectedImage)),
      selectedImage_(std::move(selectedImage)) {}

std::shared_ptr<KSVIconView> KSVIconView::create(platform::Image::Pointer unselectedImage,
                                                 platform::Image::Pointer selectedImage) {
    // Only this class can make a Token, so the public constructor that make_shared needs stays out
    // of reach of other callers.
    auto view = std::make_shared<KSVIconView>(Token{}, std::move(unselectedImage), std::move(selectedImage));
    view->setUp();
    return view;
}

void KSVIconView::setUp() {
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setContentMode(platform::ContentMode::scaleAspectFit);
    // Otherwise the autoresizing mask would add constraints that compete with the ones below.
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    show(isSelected_, isEnabled_);
    addSubview(imageView_);
    // The centre pair places the image; the edge limits are inequalities, so they hold it inside
    // this view without stretching it to fill.
    platform::LayoutConstraint::activate({
        imageView_->topAnchor().constraintGreaterThanOrEqualTo(topAnchor()),
        imageView_->bottomAnchor().constraintLessThanOrEqualTo(bottomAnchor()),
        imageView_->leadingAnchor().constraintGreaterThanOrEqualTo(leadingAnchor()),
        imageView_->trailingAnchor().constraintLessThanOrEqualTo(trailingAnchor()),
        imageView_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        imageView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
}

void KSVIconView::update(State state) { show(state.selected, state.enabled); }

void KSVIconView::show(bool selected, bool enabled) {
    if (!imageView_) return;
    imageView_->setImage(selected && selectedImage_ ? selectedImage_ : unselectedImage_);
    imageView_->setAlpha(enabled ? 1.0 : 0.5);
}

// Without an image view or an image there is nothing to mirror, so the answer is false.
bool KSVIconView::isImageMirrored() const {
    return imageView_ && imageView_->image() &&
           imageView_->effectiveUserInterfaceLayoutDirection() == platform::UserInterfaceLayoutDirection::rightToLeft;
}

} // namespace kestrevane
