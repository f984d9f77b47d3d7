#pragma once
// A label: plain or attributed text with font, colour, alignment, line count and line
// breaking. Setting `text` replaces the attributed text with one run in the label's font and
// colour; setting `attributedText` makes `text` its plain string. Sizes come from
// TextMeasure (deterministic per-character widths).
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class Label : public View {
public:
    explicit Label(const Rect& frame = {});
    ~Label() override;

    /// Empty optional when no text was set.
    std::optional<std::string> text() const;
    void setText(std::optional<std::string> text);
    std::optional<AttributedString> attributedText() const;
    void setAttributedText(std::optional<AttributedString> text);
    Font font() const;
    void setFont(const Font& font);
    Color textColor() const;
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment a);
    /// 0: as many as needed.
    int numberOfLines() const;
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const;
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const;
    void setAdjustsFontSizeToFitWidth(bool v);
    double minimumScaleFactor() const;
    void setMinimumScaleFactor(double v);
    /// The width multi-line intrinsic sizes wrap at (0: no wrapping).
    double preferredMaxLayoutWidth() const;
    void setPreferredMaxLayoutWidth(double w);
    std::optional<Color> highlightedTextColor() const;
    void setHighlightedTextColor(std::optional<Color> c);

    /// Wraps at `size.width` unless numberOfLines is 1.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;

private:
    AttributedString content() const;

    /// The text, its look and its layout settings; defined in the source.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
