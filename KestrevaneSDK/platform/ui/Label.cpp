/*
 * Keeps a label's text in two forms, plain and attributed, and measures the attributed one to
 * answer layout. Setting either form rewrites the other, so both are present or both are empty.
 * Setters that change what the size methods read also invalidate the intrinsic size; the others
 * just store their value. Both size methods hand the same content, font and line limit to
 * TextMeasure and differ only in the wrapping width.
 */
#include "KestrevaneSDK/platform/ui/Label.h"

#include "KestrevaneSDK/platform/ui/TextMeasure.h"

namespace kestrevane::platform {

struct Label::Impl {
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

std::optional<std::string> Label::text() const { return impl_->text_; }
std::optional<AttributedString> Label::attributedText() const { return impl_->attributed_; }
Font Label::font() const { return impl_->font_; }
Color Label::textColor() const { return impl_->textColor_; }
void Label::setTextColor(const Color& color) { impl_->textColor_ = color; }
TextAlignment Label::textAlignment() const { return impl_->alignment_; }
void Label::setTextAlignment(TextAlignment a) { impl_->alignment_ = a; }
int Label::numberOfLines() const { return impl_->numberOfLines_; }
LineBreakMode Label::lineBreakMode() const { return impl_->lineBreakMode_; }
void Label::setLineBreakMode(LineBreakMode m) { impl_->lineBreakMode_ = m; }
bool Label::adjustsFontSizeToFitWidth() const { return impl_->adjustsFontSize_; }
void Label::setAdjustsFontSizeToFitWidth(bool v) { impl_->adjustsFontSize_ = v; }
double Label::minimumScaleFactor() const { return impl_->minimumScaleFactor_; }
void Label::setMinimumScaleFactor(double v) { impl_->minimumScaleFactor_ = v; }
double Label::preferredMaxLayoutWidth() const { return impl_->preferredMaxLayoutWidth_; }
std::optional<Color> Label::highlightedTextColor() const { return impl_->highlightedTextColor_; }
void Label::setHighlightedTextColor(std::optional<Color> c) { impl_->highlightedTextColor_ = c; }

Label::Label(const Rect& frame) : View(frame), impl_(new Impl()) { setUserInteractionEnabled(false); }

Label::~Label() = default;


void Label::setText(std::optional<std::string> text) {
    impl_->text_ = std::move(text);
    if (impl_->text_) {
        // The run takes the label's font and colour as they are at this call. An empty string
        // still makes a run, so it counts as text, unlike an empty optional.
        TextRun run(*impl_->text_);
        run.font = impl_->font_;
        run.foregroundColor = impl_->textColor_;
        impl_->attributed_ = AttributedString({run});
    } else {
        impl_->attributed_.reset();
    }
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    impl_->attributed_ = std::move(text);
    // Tests and reads the stored member because `text` has been moved from by now.
    if (impl_->attributed_)
        impl_->text_ = impl_->attributed_->string();
    else
        impl_->text_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    impl_->font_ = font;
    // A single run follows the label's font, even one set through setAttributedText; with two or
    // more runs each keeps its own.
    if (impl_->text_ && impl_->attributed_ && impl_->attributed_->runs.size() == 1) impl_->attributed_->runs[0].font = font;
    invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int n) {
    // Negative counts become 0, no limit: -3 is stored as 0, and sizeThatFits then wraps at the
    // offered width.
    impl_->numberOfLines_ = n < 0 ? 0 : n;
    invalidateIntrinsicContentSize();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    impl_->preferredMaxLayoutWidth_ = w;
    invalidateIntrinsicContentSize();
}

AttributedString Label::content() const { return impl_->attributed_.value_or(AttributedString()); }

Size Label::sizeThatFits(Size size) const {
    // A width of 0 turns wrapping off, so a one-line label ignores the offered width. The offered
    // height is not used.
    const double width = impl_->numberOfLines_ == 1 ? 0 : size.width;
    return TextMeasure::measure(content(), impl_->font_, width, impl_->numberOfLines_);
}

Size Label::intrinsicContentSize() const {
    // A multi-line label without a preferred width passes 0 and stays unwrapped.
    const double width = impl_->numberOfLines_ == 1 ? 0 : impl_->preferredMaxLayoutWidth_;
    return TextMeasure::measure(content(), impl_->font_, width, impl_->numberOfLines_);
}

} // namespace kestrevane::platform
