#pragma once
// A one-line text field. Editing follows the platform:
// - becomeFirstResponder (in a window, enabled): shouldBeginEditing (false: refused) → the
//   previous first responder resigns → didBeginEditing → editingDidBegin actions →
//   "UITextFieldTextDidBeginEditingNotification"; the keyboard shows; the caret goes to the end.
// - each keystroke/paste/delete: shouldChangeCharacters(range, replacement) (false: nothing
//   changes) → text and caret change → editingChanged actions →
//   "UITextFieldTextDidChangeNotification".
// - resignFirstResponder: shouldEndEditing (false: refused) → didEndEditing → editingDidEnd
//   actions → "UITextFieldTextDidEndEditingNotification"; the keyboard hides unless another
//   text input takes over.
// - return key (`simulateReturn`): shouldReturn, then editingDidEndOnExit and
//   primaryActionTriggered actions when it answered true. Clear button (`simulateClear`):
//   shouldClear, then the text empties with editingChanged.
// Setting `text` by code calls no delegate and sends no action. Notifications go to
// NotificationCenter::defaultCenter() with the field as object.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/TextInput.h"

namespace kestrevane::platform {

class TextField;

/// Platform name mapping: textField(_:shouldChangeCharactersIn:replacementString:) →
/// shouldChangeCharacters(field, range, replacement); textFieldShouldBeginEditing(_:) →
/// shouldBeginEditing(field), and likewise for the others.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField& field) { (void)field; return true; }
    virtual void didBeginEditing(TextField& field) { (void)field; }
    virtual bool shouldEndEditing(TextField& field) { (void)field; return true; }
    virtual void didEndEditing(TextField& field) { (void)field; }
    virtual bool shouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) {
        (void)field, (void)range, (void)replacement;
        return true;
    }
    virtual void didChangeSelection(TextField& field) { (void)field; }
    /// Left as it is, the delegate does not implement it: the field clears (see askShouldClear).
    virtual bool shouldClear(TextField& field) {
        (void)field;
        answeredByDefault_ = true;
        return true;
    }
    virtual bool shouldReturn(TextField& field) { (void)field; return true; }

    /// Asks shouldClear as a delegate that forwards to another does: nullopt when this delegate
    /// does not implement it (the platform's "responds to"), else its answer.
    std::optional<bool> askShouldClear(TextField& field);

private:
    bool answeredByDefault_ = false;
};

enum class TextBorderStyle { none, line, bezel, roundedRect };
enum class TextFieldViewMode { never, whileEditing, unlessEditing, always };

class TextField : public Control, public TextInput {
public:
    static constexpr const char* textDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
    static constexpr const char* textDidChangeNotification = "UITextFieldTextDidChangeNotification";
    static constexpr const char* textDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    const std::string& text() const;
    void setText(std::string text);
    std::optional<std::string> placeholder() const;
    void setPlaceholder(std::optional<std::string> p);
    std::optional<AttributedString> attributedPlaceholder() const;
    void setAttributedPlaceholder(std::optional<AttributedString> p);
    Font font() const;
    void setFont(const Font& f);
    std::optional<Color> textColor() const;
    void setTextColor(std::optional<Color> c);
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const;
    void setBorderStyle(TextBorderStyle s);
    TextFieldViewMode clearButtonMode() const;
    void setClearButtonMode(TextFieldViewMode m);
    bool clearsOnBeginEditing() const;
    void setClearsOnBeginEditing(bool v);
    std::shared_ptr<View> leftView() const;
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const;
    void setLeftViewMode(TextFieldViewMode m);
    std::shared_ptr<View> rightView() const;
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const;
    void setRightViewMode(TextFieldViewMode m);
    /// Held weakly, as on the platform. A subclass may override both to stand a delegate of
    /// its own in between; the field itself always talks to the one stored by
    /// `TextField::setDelegate`.
    virtual std::shared_ptr<TextFieldDelegate> delegate() const;
    virtual void setDelegate(const std::shared_ptr<TextFieldDelegate>& d);
    bool isEditing() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    /// While editing: cut and delete with a selection (cut not in secure entry), copy with a
    /// selection (not in secure entry), paste when the general pasteboard holds text, select
    /// with a caret in non-empty text, select all while not all of the text is selected.
    bool canPerformAction(EditAction action, const void* sender) const override;

    /// User input (what the keyboard delivers): the return and clear keys; true when the
    /// delegate let them act.
    bool simulateReturn();
    bool simulateClear();

    // TextInput
    std::string currentText() const override;
    TextRange selectedRange() const override;
    void setSelectedRange(TextRange range) override;
    bool isEditingText() const override;
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;

    Size intrinsicContentSize() const override;

private:
    bool replace(TextRange range, const std::string& replacement);
    std::shared_ptr<TextFieldDelegate> platformDelegate() const;

    /// The text, placeholder, look, side views, delegate and selection; defined in the source.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
