#pragma once
// A spinning-wheel indicator: animating or not; when `hidesWhenStopped` (the default) it is
// hidden while stopped.
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

enum class ActivityIndicatorStyle { medium, large, whiteLarge, white, gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle s) { style_ = s; }
    Color color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool v);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    /// 20 × 20 points (37 × 37 for the large styles).
    Size intrinsicContentSize() const override;

private:
    ActivityIndicatorStyle style_;
    Color color_ = Color::gray();
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

} // namespace kestrevane::platform
