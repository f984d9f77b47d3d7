/*
 * Derives the shown image and its dimming from the latest state, starting with one applied in the
 * constructor.
 */
#include "KestrevaneSDK/core/DefaultPanelIconView.h"

namespace kestrevane {

DefaultPanelIconView::DefaultPanelIconView(platform::Image::Pointer unselectedImage,
                                           platform::Image::Pointer selectedImage)
    : unselectedImage_(std::move(unselectedImage)), selectedImage_(std::move(selectedImage)) {
    // Without this call displayedImage_ would stay null until the first update from outside.
    update(State{false, true});
}

void DefaultPanelIconView::update(State state) {
    // With no selected image the unselected one stays, so selection changes nothing visible.
    displayedImage_ = (state.selected && selectedImage_) ? selectedImage_ : unselectedImage_;
    imageAlpha_ = state.enabled ? 1.0 : 0.5;
}

} // namespace kestrevane
