#pragma once
// The library's own panel icon view, built by the entry object's default icon-view
// factories: two images (selected and unselected), the selected one shown while selected when
// it exists, dimmed to alpha 0.5 while disabled. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/util/IconViewProtocol.h"

namespace kestrevane {

class DefaultPanelIconView : public platform::View, public IconViewProtocol {
public:
    DefaultPanelIconView(platform::Image::Pointer unselectedImage, platform::Image::Pointer selectedImage);

    void update(State state) override;
    bool isHighlighted() const override { return highlighted_; }
    void setHighlighted(bool highlighted) override { highlighted_ = highlighted; }
    std::shared_ptr<platform::View> view() override { return shared_from_this(); }

    const platform::Image::Pointer& unselectedImage() const { return unselectedImage_; }
    const platform::Image::Pointer& selectedImage() const { return selectedImage_; }
    /// The image shown now.
    const platform::Image::Pointer& displayedImage() const { return displayedImage_; }
    /// 1.0 while enabled, 0.5 while disabled.
    double imageAlpha() const { return imageAlpha_; }

private:
    platform::Image::Pointer unselectedImage_;
    platform::Image::Pointer selectedImage_;
    platform::Image::Pointer displayedImage_;
    double imageAlpha_ = 1.0;
    bool highlighted_ = false;
};

} // namespace kestrevane
