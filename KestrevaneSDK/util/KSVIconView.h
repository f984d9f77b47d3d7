#pragma once
// The library's own panel icon view: an unselected and an optional selected image, shown
// centred at the image's size (smaller when the view is smaller), mirrored in a right-to-left
// layout, and dimmed to alpha 0.5 while disabled. Main thread only.
//
// `update(state)` shows the selected image when `state.selected` and a selected image exists,
// otherwise the unselected one, at alpha 1.0 when `state.enabled`, else 0.5. It does not
// change the stored `isSelected`/`isEnabled` flags; `isHighlighted` has no visual effect.
// A view made without an unselected image shows no image in the unselected state.
#include <memory>

#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/util/IconViewProtocol.h"

namespace kestrevane {

class KSVIconView : public platform::View, public IconViewProtocol {
public:
    /// A view in the unselected, enabled state, with its image view set up.
    static std::shared_ptr<KSVIconView> create(platform::Image::Pointer unselectedImage,
                                               platform::Image::Pointer selectedImage);

    void update(State state) override;
    bool isHighlighted() const override { return isHighlighted_; }
    void setHighlighted(bool highlighted) override { isHighlighted_ = highlighted; }
    std::shared_ptr<platform::View> view() override { return shared_from_this(); }

    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected) { isSelected_ = selected; }
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled) { isEnabled_ = enabled; }
    const platform::Image::Pointer& unselectedImage() const { return unselectedImage_; }
    const platform::Image::Pointer& selectedImage() const { return selectedImage_; }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    /// True while the shown image is drawn mirrored: the image flips in a right-to-left layout
    /// of its image view.
    bool isImageMirrored() const;

    struct Token {
    private:
        Token() = default;
        friend class KSVIconView;
    };
    KSVIconView(Token, platform::Image::Pointer unselectedImage, platform::Image::Pointer selectedImage);

private:
    void setUp();
    void show(bool selected, bool enabled);

    bool isHighlighted_ = false;
    bool isSelected_ = false;
    bool isEnabled_ = true;
    platform::Image::Pointer unselectedImage_;
    platform::Image::Pointer selectedImage_;
    std::shared_ptr<platform::ImageView> imageView_;
};

} // namespace kestrevane
