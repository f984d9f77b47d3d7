#pragma once
// A label: plain or attributed text with font, colour, alignment, line count and line
// breaking. Setting `text` replaces the attributed text with one run in the label's font and
// colour; setting `attributedText` makes `text` its plain string. Sizes come from
// TextMeasure (deterministic per-character widths).
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    /// Empty optional when no text was set.
    std::optional<std::string> text() const { return text_; }
    void setText(std::optional<std::string> text);
    std::optional<AttributedString> attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    Font font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    /// 0: as many as needed.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool v) { adjustsFontSize_ = v; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double v) { minimumScaleFactor_ = v; }
    /// The width multi-line intrinsic sizes wrap at (0: no wrapping).
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }

    /// Wraps at `size.width` unless numberOfLines is 1.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;

private:
    AttributedString content() const;

    std::optional<std::string> text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    double preferredMaxLayoutWidth_ = 0;
    std::optional<Color> highlightedTextColor_;
};

} // namespace kestrevane::platform
