/*
 * Sets the spinner's size and colour from its style at construction, then ties visibility to two
 * flags, whether it is animating and whether it hides when stopped.
 */
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"

namespace kestrevane::platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : View(Rect()), style_(style) {
    // `style_` is already set by the initializer list, which this size depends on.
    const Size s = intrinsicContentSize();
    setFrame(Rect(0, 0, s.width, s.height));
    if (style == ActivityIndicatorStyle::white || style == ActivityIndicatorStyle::whiteLarge) color_ = Color::white();
    setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool v) {
    hidesWhenStopped_ = v;
    // While animating only the flag changes; `stopAnimating` applies it later.
    if (!animating_) setHidden(v);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    const bool large = style_ == ActivityIndicatorStyle::large || style_ == ActivityIndicatorStyle::whiteLarge;
    return large ? Size{37, 37} : Size{20, 20};
}

} // namespace kestrevane::platform
