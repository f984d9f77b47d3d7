#include "KestrevaneSDK/platform/ui/Label.h"

#include "KestrevaneSDK/platform/ui/TextMeasure.h"

namespace kestrevane::platform {

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    if (text_) {
        TextRun run(*text_);
        run.font = font_;
        run.foregroundColor = textColor_;
        attributed_ = AttributedString({run});
    } else {
        attributed_.reset();
    }
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    if (attributed_)
        text_ = attributed_->string();
    else
        text_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    font_ = font;
    if (text_ && attributed_ && attributed_->runs.size() == 1) attributed_->runs[0].font = font;
    invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int n) {
    numberOfLines_ = n < 0 ? 0 : n;
    invalidateIntrinsicContentSize();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    preferredMaxLayoutWidth_ = w;
    invalidateIntrinsicContentSize();
}

AttributedString Label::content() const { return attributed_.value_or(AttributedString()); }

Size Label::sizeThatFits(Size size) const {
    const double width = numberOfLines_ == 1 ? 0 : size.width;
    return TextMeasure::measure(content(), font_, width, numberOfLines_);
}

Size Label::intrinsicContentSize() const {
    const double width = numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_;
    return TextMeasure::measure(content(), font_, width, numberOfLines_);
}

} // namespace kestrevane::platform
