/*
 * Adds work to the end of two views' layout passes.
 */
#include "KestrevaneSDK/reader/ReaderContainer.h"

namespace kestrevane {

void ReaderContainer::layoutSubviews() {
    View::layoutSubviews();
    if (onFrameUpdated) onFrameUpdated(*this);
}

void ReaderScrollView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const platform::Rect f = frame();
    // Testing the origin first keeps a pager already in place from setting its frame again.
    if ((f.origin.x != 0 || f.origin.y != 0) && !isSwipedDown) setFrame(platform::Rect(0, 0, f.width(), f.height()));
}

} // namespace kestrevane
