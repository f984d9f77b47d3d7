/*
 * Holds a text field's state and runs its editing session: gaining and losing first responder,
 * edits, the return and clear keys, and the natural size. Typed and deleted text goes through
 * replace, which works only while editing_ is set, that is between a successful
 * becomeFirstResponder and resignFirstResponder. Each user step asks the delegate first, then
 * changes the state, then sends control actions and, except for the return key, posts a
 * notification, so listeners see the finished change. The text is UTF-8 while ranges count UTF-16
 * units, so the TextRange helpers translate between them.
 */
#include "KestrevaneSDK/platform/ui/TextField.h"

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/TextMeasure.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

// Tells a real answer from the inherited one through a side effect: the base shouldClear sets
// answeredByDefault_, an override that does not call it leaves the flag false. The flag is reset
// first so that an earlier call cannot decide this one.
std::optional<bool> TextFieldDelegate::askShouldClear(TextField& field) {
    answeredByDefault_ = false;
    const bool answer = shouldClear(field);
    if (answeredByDefault_) return std::nullopt;
    return answer;
}

struct TextField::Impl {
    std::string text_;
    std::optional<std::string> placeholder_;
    std::optional<AttributedString> attributedPlaceholder_;
    Font font_ = Font::systemFont(17);
    std::optional<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::none;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::never;
    bool clearsOnBeginEditing_ = false;
    std::shared_ptr<View> leftView_, rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    // In UTF-16 units of text_, so code that replaces text_ must also set this, or it may point
    // past the end.
    TextRange selection_;
};

const std::string& TextField::text() const { return impl_->text_; }
std::optional<std::string> TextField::placeholder() const { return impl_->placeholder_; }
void TextField::setPlaceholder(std::optional<std::string> p) { impl_->placeholder_ = std::move(p); }
std::optional<AttributedString> TextField::attributedPlaceholder() const { return impl_->attributedPlaceholder_; }
void TextField::setAttributedPlaceholder(std::optional<AttributedString> p) { impl_->attributedPlaceholder_ = std::move(p); }
Font TextField::font() const { return impl_->font_; }
void TextField::setFont(const Font& f) { impl_->font_ = f; }
std::optional<Color> TextField::textColor() const { return impl_->textColor_; }
void TextField::setTextColor(std::optional<Color> c) { impl_->textColor_ = c; }
TextAlignment TextField::textAlignment() const { return impl_->alignment_; }
void TextField::setTextAlignment(TextAlignment a) { impl_->alignment_ = a; }
TextBorderStyle TextField::borderStyle() const { return impl_->borderStyle_; }
void TextField::setBorderStyle(TextBorderStyle s) { impl_->borderStyle_ = s; }
TextFieldViewMode TextField::clearButtonMode() const { return impl_->clearButtonMode_; }
void TextField::setClearButtonMode(TextFieldViewMode m) { impl_->clearButtonMode_ = m; }
bool TextField::clearsOnBeginEditing() const { return impl_->clearsOnBeginEditing_; }
void TextField::setClearsOnBeginEditing(bool v) { impl_->clearsOnBeginEditing_ = v; }
std::shared_ptr<View> TextField::leftView() const { return impl_->leftView_; }
void TextField::setLeftView(std::shared_ptr<View> v) { impl_->leftView_ = std::move(v); }
TextFieldViewMode TextField::leftViewMode() const { return impl_->leftViewMode_; }
void TextField::setLeftViewMode(TextFieldViewMode m) { impl_->leftViewMode_ = m; }
std::shared_ptr<View> TextField::rightView() const { return impl_->rightView_; }
void TextField::setRightView(std::shared_ptr<View> v) { impl_->rightView_ = std::move(v); }
TextFieldViewMode TextField::rightViewMode() const { return impl_->rightViewMode_; }
void TextField::setRightViewMode(TextFieldViewMode m) { impl_->rightViewMode_ = m; }
std::shared_ptr<TextFieldDelegate> TextField::delegate() const { return impl_->delegate_.lock(); }
void TextField::setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { impl_->delegate_ = d; }
bool TextField::isEditing() const { return impl_->editing_; }
std::string TextField::currentText() const { return impl_->text_; }
TextRange TextField::selectedRange() const { return impl_->selection_; }
bool TextField::isEditingText() const { return impl_->editing_; }
std::shared_ptr<TextFieldDelegate> TextField::platformDelegate() const { return impl_->delegate_.lock(); }

TextField::TextField(const Rect& frame) : Control(frame), impl_(new Impl()) {}

TextField::~TextField() = default;


// Puts the caret after the last character, since the old selection may not fit the new text.
// didChangeSelection is not called.
void TextField::setText(std::string text) {
    impl_->text_ = std::move(text);
    const std::size_t end = utf16Length(impl_->text_);
    impl_->selection_ = {end, 0};
}

void TextField::setSelectedRange(TextRange range) {
    // Clamped before the comparison, so a request that ends up at the current selection notifies
    // nobody. With "abc" and the caret at 3, {10, 2} becomes {3, 0} and returns on the next line.
    range = clampedRange(impl_->text_, range);
    if (range == impl_->selection_) return;
    impl_->selection_ = range;
    if (auto d = platformDelegate(); d && impl_->editing_) d->didChangeSelection(*this);
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    // Keeps the field alive to the end of the method even if a callback drops the last outside
    // reference. This needs the field to be owned by a shared_ptr.
    auto self = shared_from_this();
    // One strong reference serves the whole sequence, so the delegate that was asked is also the
    // one told, even if it is replaced meanwhile.
    auto d = platformDelegate();
    if (d && !d->shouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    // Set only once the base class has accepted, so a refusal leaves the text, selection and
    // editing state as they were.
    impl_->editing_ = true;
    // This clearing asks no shouldClear and sends no editingChanged; listeners find the text
    // already empty when editing is reported as begun.
    if (impl_->clearsOnBeginEditing_) impl_->text_.clear();
    impl_->selection_ = {utf16Length(impl_->text_), 0};
    Application::shared().keyboardNeeded(true);
    if (d) d->didBeginEditing(*this);
    sendActions(ControlEvent::editingDidBegin);
    NotificationCenter::defaultCenter().post(textDidBeginEditingNotification, {}, this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto self = shared_from_this();
    auto d = platformDelegate();
    if (d && !d->shouldEndEditing(*this)) return false;
    if (!Control::resignFirstResponder()) return false;
    // Cleared before the callbacks, so in didEndEditing the field already reports that it is not
    // editing, and replace turns down further input.
    impl_->editing_ = false;
    Application::shared().keyboardNeeded(false);
    if (d) d->didEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, {}, this);
    return true;
}

// Common path of typing, pasting and deleting. It returns false with the text untouched when not
// editing, when the delegate refuses, or when the range does not fall on character boundaries
// within the text.
bool TextField::replace(TextRange range, const std::string& replacement) {
    if (!impl_->editing_) return false;
    auto self = shared_from_this();
    if (auto d = platformDelegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    // Built after the delegate has answered, so if the delegate changed the text itself, the same
    // range is applied to that new text.
    auto next = replacingCharacters(impl_->text_, range, replacement);
    if (!next) return false;
    impl_->text_ = std::move(*next);
    // The caret lands after the inserted text: replacing {1, 2} with "xy" puts it at 1 + 2 = 3.
    // didChangeSelection is not called for this move.
    impl_->selection_ = {range.location + utf16Length(replacement), 0};
    sendActions(ControlEvent::editingChanged);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextField::insertText(const std::string& text) { return replace(impl_->selection_, text); }

bool TextField::deleteBackward() {
    const TextRange range = deletionRange(impl_->text_, impl_->selection_);
    // With the caret at the start the range is empty, so this returns false without asking the
    // delegate.
    return range.length > 0 && replace(range, "");
}

bool TextField::simulateReturn() {
    if (!impl_->editing_) return false;
    auto self = shared_from_this();
    if (auto d = platformDelegate(); d && !d->shouldReturn(*this)) return false;
    // The field does not resign here; it goes on editing unless the delegate or an action handler
    // ends it.
    sendActions(ControlEvent::editingDidEndOnExit);
    sendActions(ControlEvent::primaryActionTriggered);
    return true;
}

// Unlike replace, this also works when the field is not editing, and it asks shouldClear instead
// of shouldChangeCharacters. Clearing a field that is already empty still sends the action and the
// notification.
bool TextField::simulateClear() {
    auto self = shared_from_this();
    if (auto d = platformDelegate(); d && !d->shouldClear(*this)) return false;
    impl_->text_.clear();
    impl_->selection_ = {0, 0};
    sendActions(ControlEvent::editingChanged);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextField::canPerformAction(EditAction action, const void* sender) const {
    (void)sender;
    if (!impl_->editing_) return false;
    const bool selection = impl_->selection_.length > 0;
    switch (action) {
    case EditAction::cut: return selection && !isSecureTextEntry;
    case EditAction::copy: return selection && !isSecureTextEntry;
    case EditAction::paste: return Pasteboard::general().hasStrings();
    case EditAction::select: return !selection && !impl_->text_.empty();
    // Compared in UTF-16 units, the unit of the selection; a byte count would keep this enabled
    // for fully selected non-ASCII text.
    case EditAction::selectAll: return !impl_->text_.empty() && impl_->selection_.length < utf16Length(impl_->text_);
    case EditAction::deleteText: return selection;
    }
    return false;
}

// Sized by the text, or by the plain placeholder when the text is empty; the attributed
// placeholder and side views do not count.
Size TextField::intrinsicContentSize() const {
    const std::string& shown = !impl_->text_.empty() ? impl_->text_ : impl_->placeholder_.value_or("");
    Size s = TextMeasure::measure(shown, impl_->font_, 0, 1);
    // Empty text measures as zero, so the height is set from the font and an empty field stays one
    // line tall.
    s.height = impl_->font_.lineHeight();
    if (impl_->borderStyle_ == TextBorderStyle::roundedRect) {
        // Five characters at 17 points measure 5 × 8.5 = 42.5 wide, which becomes 56.5 with this
        // border.
        s.width += 14;
        s.height += 14;
    }
    return s;
}

} // namespace kestrevane::platform
