/*
 * Holds a progress bar's value, its style and two optional tints. The value changes through
 * setProgress, which keeps it in range; the other setters store their argument as given.
 */
#pragma once
// A progress bar: progress in 0.0 to 1.0 (clamped), tint colours and style.
#include <optional>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

enum class ProgressViewStyle { defaultStyle, bar };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::defaultStyle);

    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    ProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(ProgressViewStyle s) { style_ = s; }
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c) { progressTint_ = c; }
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> c) { trackTint_ = c; }
    /// Height 4 (2.5 for the bar style); no intrinsic width.
    Size intrinsicContentSize() const override;

private:
    // Read on each intrinsicContentSize call, so a style change shows in the next size returned.
    ProgressViewStyle style_;
    double progress_ = 0;
    // Empty until a colour is set; passing an empty optional clears it again.
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
};

} // namespace kestrevane::platform
