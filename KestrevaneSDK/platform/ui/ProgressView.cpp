/*
 * Stores progress clamped to the range 0 to 1, directly or inside a quarter-second View::animate
 * block, and derives the intrinsic height from the style.
 */
#include "KestrevaneSDK/platform/ui/ProgressView.h"

#include <algorithm>

namespace kestrevane::platform {

ProgressView::ProgressView(ProgressViewStyle style) : View(Rect()), style_(style) {}

void ProgressView::setProgress(double progress, bool animated) {
    // Clamping comes before the branch, so 1.4 ends up as 1 on both paths.
    const double value = std::clamp(progress, 0.0, 1.0);
    if (animated)
        View::animate(0.25, [this, value] { progress_ = value; });
    else
        progress_ = value;
}

Size ProgressView::intrinsicContentSize() const {
    return {noIntrinsicMetric, style_ == ProgressViewStyle::bar ? 2.5 : 4};
}

} // namespace kestrevane::platform
