/*
 * Keeps a scrollable text view's plain text, attributed form, selection and content size in step.
 * setText and setAttributedText swap the text without asking the delegate, while typing and
 * deleting go through replace, which works only during an editing session and needs the delegate's
 * consent. becomeFirstResponder opens that session and resignFirstResponder closes it. Changes to
 * the text, font, insets, padding or layout end in updateContentSize, so the scrollable area
 * follows the text.
 */
#include "KestrevaneSDK/platform/ui/TextView.h"

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/TextMeasure.h"

namespace kestrevane::platform {

TextView::TextView(const Rect& frame) : ScrollView(frame) {}

bool TextView::canPerformAction(EditAction action, const void* sender) const {
    (void)sender;
    if (!editing_) return false;
    const bool selection = selection_.length > 0;
    switch (action) {
    // Secure entry blocks cut and copy, which would put the hidden text on the pasteboard;
    // deleteText stays available.
    case EditAction::cut: return editable_ && selection && !isSecureTextEntry;
    case EditAction::copy: return selectable_ && selection && !isSecureTextEntry;
    case EditAction::paste: return editable_ && Pasteboard::general().hasStrings();
    case EditAction::select: return selectable_ && !selection && !text_.empty();
    // Compared in UTF-16 units, as the selection is, so the action disappears once the whole text
    // is selected.
    case EditAction::selectAll: return selectable_ && !text_.empty() && selection_.length < utf16Length(text_);
    case EditAction::deleteText: return editable_ && selection;
    }
    return false;
}

void TextView::setText(std::string text) {
    text_ = std::move(text);
    attributed_ = AttributedString(text_);
    // The old selection may lie past the end of the new text, so the caret goes to the end; the
    // delegate hears nothing of this move.
    selection_ = {utf16Length(text_), 0};
    updateContentSize();
}

void TextView::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
    selection_ = {utf16Length(text_), 0};
    updateContentSize();
}

void TextView::setFont(const Font& f) {
    font_ = f;
    updateContentSize();
}

void TextView::setTextContainerInset(const EdgeInsets& i) {
    textContainerInset_ = i;
    updateContentSize();
}

void TextView::setLineFragmentPadding(double padding) {
    lineFragmentPadding_ = padding;
    updateContentSize();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Wrapping depends on the width, so a layout after a resize must measure again.
    updateContentSize();
}

void TextView::updateContentSize() {
    const double width = bounds().size.width;
    // A view 200 points wide with side insets of 0 and padding 5 wraps its text at 190.
    const double textWidth = width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_;
    // attributed_ is empty until a text is set and after setAttributedText(nullopt); the plain
    // text is measured then.
    Size s = TextMeasure::measure(attributed_.value_or(AttributedString(text_)), font_, width > 0 ? textWidth : 0, 0);
    if (s.height == 0) s.height = font_.lineHeight();
    setContentSize({width, s.height + textContainerInset_.top + textContainerInset_.bottom});
}

void TextView::setEditable(bool v) {
    editable_ = v;
    // The flag changes before resigning, so delegate callbacks already see a view that is not
    // editable.
    if (!v && isFirstResponder()) resignFirstResponder();
}

void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& d) {
    delegate_ = d;
    ScrollView::setDelegate(d);
}

void TextView::setSelectedRange(TextRange range) {
    range = clampedRange(text_, range);
    // Compared after clamping, so a request past the end that lands on the current caret brings no
    // callback.
    if (range == selection_) return;
    selection_ = range;
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    // Holds the view through the callbacks below, which may drop its last other reference; the
    // view must therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    auto d = delegate();
    if (d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    // Set before the delegate and observers are told, so they can already insert text.
    editing_ = true;
    Application::shared().keyboardNeeded(true);
    if (d) d->textViewDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(textDidBeginEditingNotification, {}, this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto self = shared_from_this();
    auto d = delegate();
    if (d && !d->textViewShouldEndEditing(*this)) return false;
    if (!ScrollView::resignFirstResponder()) return false;
    // Cleared before the callbacks, so an edit attempted from them is refused by replace.
    editing_ = false;
    Application::shared().keyboardNeeded(false);
    if (d) d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, {}, this);
    return true;
}

bool TextView::replace(TextRange range, const std::string& replacement) {
    if (!editing_) return false;
    auto self = shared_from_this();
    auto d = delegate();
    if (d && !d->shouldChangeText(*this, range, replacement)) return false;
    // Applied to the text as it stands after the delegate's answer; a range that does not fit
    // leaves everything unchanged.
    auto next = replacingCharacters(text_, range, replacement);
    if (!next) return false;
    text_ = std::move(*next);
    // Rebuilt from the plain text, so attributes set earlier do not outlive an edit.
    attributed_ = AttributedString(text_);
    // The caret lands after the inserted text: replacing {2, 3} with "hi" puts it at 4.
    selection_ = {range.location + utf16Length(replacement), 0};
    updateContentSize();
    if (d) d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextView::insertText(const std::string& text) { return replace(selection_, text); }

bool TextView::deleteBackward() {
    // At the start of the text with no selection the range is empty, and the delegate is not
    // asked.
    const TextRange range = deletionRange(text_, selection_);
    return range.length > 0 && replace(range, "");
}

Size TextView::sizeThatFits(Size size) const {
    // A proposed width of 0 or less measures the text unwrapped; the proposed height is not used.
    const double width =
        size.width > 0 ? size.width - textContainerInset_.left - textContainerInset_.right - 2 * lineFragmentPadding_ : 0;
    Size s = TextMeasure::measure(attributed_.value_or(AttributedString(text_)), font_, width, 0);
    if (s.height == 0) s.height = font_.lineHeight();
    return {size.width > 0 ? size.width : s.width + textContainerInset_.left + textContainerInset_.right,
            s.height + textContainerInset_.top + textContainerInset_.bottom};
}

} // namespace kestrevane::platform
