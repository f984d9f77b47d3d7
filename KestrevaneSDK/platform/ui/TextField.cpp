#include "KestrevaneSDK/platform/ui/TextField.h"

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/TextMeasure.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    const std::size_t end = utf16Length(text_);
    selection_ = {end, 0};
}

void TextField::setSelectedRange(TextRange range) {
    range = clampedRange(text_, range);
    if (range == selection_) return;
    selection_ = range;
    if (auto d = platformDelegate(); d && editing_) d->didChangeSelection(*this);
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    auto self = shared_from_this();
    auto d = platformDelegate();
    if (d && !d->shouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    editing_ = true;
    if (clearsOnBeginEditing_) text_.clear();
    selection_ = {utf16Length(text_), 0};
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
    editing_ = false;
    Application::shared().keyboardNeeded(false);
    if (d) d->didEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, {}, this);
    return true;
}

bool TextField::replace(TextRange range, const std::string& replacement) {
    if (!editing_) return false;
    auto self = shared_from_this();
    if (auto d = platformDelegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    auto next = replacingCharacters(text_, range, replacement);
    if (!next) return false;
    text_ = std::move(*next);
    selection_ = {range.location + utf16Length(replacement), 0};
    sendActions(ControlEvent::editingChanged);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextField::insertText(const std::string& text) { return replace(selection_, text); }

bool TextField::deleteBackward() {
    const TextRange range = deletionRange(text_, selection_);
    return range.length > 0 && replace(range, "");
}

bool TextField::simulateReturn() {
    if (!editing_) return false;
    auto self = shared_from_this();
    if (auto d = platformDelegate(); d && !d->shouldReturn(*this)) return false;
    sendActions(ControlEvent::editingDidEndOnExit);
    sendActions(ControlEvent::primaryActionTriggered);
    return true;
}

bool TextField::simulateClear() {
    auto self = shared_from_this();
    if (auto d = platformDelegate(); d && !d->shouldClear(*this)) return false;
    text_.clear();
    selection_ = {0, 0};
    sendActions(ControlEvent::editingChanged);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextField::canPerformAction(EditAction action, const void* sender) const {
    (void)sender;
    if (!editing_) return false;
    const bool selection = selection_.length > 0;
    switch (action) {
    case EditAction::cut: return selection && !isSecureTextEntry;
    case EditAction::copy: return selection && !isSecureTextEntry;
    case EditAction::paste: return Pasteboard::general().hasStrings();
    case EditAction::select: return !selection && !text_.empty();
    case EditAction::selectAll: return !text_.empty() && selection_.length < utf16Length(text_);
    case EditAction::deleteText: return selection;
    }
    return false;
}

Size TextField::intrinsicContentSize() const {
    const std::string& shown = !text_.empty() ? text_ : placeholder_.value_or("");
    Size s = TextMeasure::measure(shown, font_, 0, 1);
    s.height = font_.lineHeight();
    if (borderStyle_ == TextBorderStyle::roundedRect) {
        s.width += 14;
        s.height += 14;
    }
    return s;
}

} // namespace kestrevane::platform
