/*
 * Computes a guide's rectangle, first in its owner's coordinates and then in another view's, with
 * the owner held weakly.
 */
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

Rect LayoutGuide::layoutFrame() const {
    auto owner = owner_.lock();
    if (!owner) return Rect::zero();
    if (kind_ == Kind::plain) return frame_;
    return owner->bounds().inset(owner->safeAreaInsets());
}

std::optional<Rect> LayoutGuide::layoutFrameIn(const View& space) const {
    auto owner = owner_.lock();
    if (!owner) return std::nullopt;
    // Serves as a test that both views share a tree; the rectangle returned comes from convert.
    auto ownerFrame = owner->layoutFrameIn(space);
    if (!ownerFrame) return std::nullopt;
    return owner->convert(layoutFrame(), &space);
}

} // namespace kestrevane::platform
