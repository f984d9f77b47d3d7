#pragma once
// A multi-line, scrollable text view. Editing follows the platform as TextField does (see
// TextField.h), with the text-view delegate: textViewShouldBeginEditing → didBegin; each
// change asks shouldChangeText(range, replacementText) and then calls textViewDidChange;
// textViewShouldEndEditing → didEnd. Notifications: "UITextViewTextDidBeginEditingNotification",
// "UITextViewTextDidChangeNotification", "UITextViewTextDidEndEditingNotification" (object:
// the view). Not editable: it cannot become first responder.
//
// Its content size follows its text: whenever the text, font, insets, padding or width change,
// `contentSize` becomes the width of the view by the height the text takes when wrapped to the
// width less the container insets and twice `lineFragmentPadding` (one line for an empty text),
// plus the top and bottom insets. A view without width does not wrap.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/TextInput.h"

namespace kestrevane::platform {

class TextView;

/// Platform name mapping: textView(_:shouldChangeTextIn:replacementText:) →
/// shouldChangeText(view, range, replacement); the others keep their names.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& view) { (void)view; return true; }
    virtual void textViewDidBeginEditing(TextView& view) { (void)view; }
    virtual bool textViewShouldEndEditing(TextView& view) { (void)view; return true; }
    virtual void textViewDidEndEditing(TextView& view) { (void)view; }
    virtual bool shouldChangeText(TextView& view, TextRange range, const std::string& replacement) {
        (void)view, (void)range, (void)replacement;
        return true;
    }
    virtual void textViewDidChange(TextView& view) { (void)view; }
    virtual void textViewDidChangeSelection(TextView& view) { (void)view; }
};

class TextView : public ScrollView, public TextInput {
public:
    static constexpr const char* textDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
    static constexpr const char* textDidChangeNotification = "UITextViewTextDidChangeNotification";
    static constexpr const char* textDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

    explicit TextView(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    std::optional<AttributedString> attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    Font font() const { return font_; }
    void setFont(const Font& f);
    std::optional<Color> textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool v);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool v) { selectable_ = v; }
    EdgeInsets textContainerInset() const { return textContainerInset_; }
    void setTextContainerInset(const EdgeInsets& i);
    /// The space kept at each end of a line inside the text container (5 points by default).
    double lineFragmentPadding() const { return lineFragmentPadding_; }
    void setLineFragmentPadding(double padding);
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    /// Also the scroll view's delegate; held weakly.
    void setDelegate(const std::shared_ptr<TextViewDelegate>& d);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    /// While editing, as a text field's (TextField.h); copy, select and select all also need
    /// `isSelectable`.
    bool canPerformAction(EditAction action, const void* sender) const override;

    // TextInput
    std::string currentText() const override { return text_; }
    TextRange selectedRange() const override { return selection_; }
    void setSelectedRange(TextRange range) override;
    bool isEditingText() const override { return editing_; }
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

private:
    void updateContentSize();

    bool replace(TextRange range, const std::string& replacement);

    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(12);
    std::optional<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::natural;
    bool editable_ = true;
    bool selectable_ = true;
    EdgeInsets textContainerInset_{8, 0, 8, 0};
    double lineFragmentPadding_ = 5;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
};

} // namespace kestrevane::platform
