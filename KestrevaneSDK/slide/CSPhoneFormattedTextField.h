#pragma once
// A text field for phone numbers: every keystroke, paste or delete is reformatted after a mask
// (see PhoneFormatter.h for how a mask is chosen and filled) and the caret keeps its place
// among the digits. A new field formats after thirteen digit slots with no separators; set
// `config()->setDefaultConfiguration(...)` or `config()->add(...)` before the user types.
//
// The field's platform delegate is its own formatting proxy; `delegate()`/`setDelegate()`
// work on the host's delegate behind it (held weakly), which sees everything but the
// should-change question (FormattedTextFieldDelegate.h). The keyboard is the number pad.
// The edit menu offers paste alone, and only while `isSelectable()`. Main thread only.
//
// Platform name mapping: init(coder:) has no counterpart (views are built in code).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/slide/ConfigurationRepo.h"
#include "KestrevaneSDK/slide/PhoneFormat.h"

namespace kestrevane {

class FormattedTextFieldDelegate;
class PhoneFormatter;

class CSPhoneFormattedTextField : public platform::TextField {
public:
    using TextDidChange = std::function<void(platform::TextField* field)>;

    explicit CSPhoneFormattedTextField(const platform::Rect& frame = {});
    ~CSPhoneFormattedTextField() override;

    /// The field's own formats (a formatter made on them formats as the field does).
    const std::shared_ptr<ConfigurationRepo>& config() const { return config_; }

    /// Text kept in front of the number; edits inside it are refused and the clear button
    /// leaves it. Setting it replaces the whole text with it (or empties the text without
    /// one), with no callback and no control event.
    std::optional<std::string> prefix() const;
    void setPrefix(std::optional<std::string> prefix);

    /// On (the default): a lone predictive space typed into a field left empty goes through.
    bool hasPredictiveInput() const;
    void setHasPredictiveInput(bool on);

    /// Called with the field after every edit and every `setFormattedText`.
    TextDidChange textDidChangeBlock() const;
    void setTextDidChangeBlock(TextDidChange block);

    /// On (the default): the edit menu offers paste; off: it offers nothing.
    bool isSelectable() const { return isSelectable_; }
    void setSelectable(bool on) { isSelectable_ = on; }

    /// The field's text.
    const std::string& formattedText() const { return text(); }
    /// Formats `text` (with the prefix) into the field; nothing empties it. Then
    /// `textDidChangeBlock` runs and editingChanged is sent.
    void setFormattedText(const std::optional<std::string>& text);

    /// The decimal digits of the text; nothing when the field is empty.
    std::optional<std::string> phoneNumber() const;
    /// The digits after the prefix when the text begins with it, else those of the whole
    /// text; nothing when the field is empty.
    std::optional<std::string> phoneNumberWithoutPrefix() const;

    std::shared_ptr<platform::TextFieldDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<platform::TextFieldDelegate>& delegate) override;

    bool canPerformAction(platform::EditAction action, const void* sender) const override;

private:
    bool isSelectable_ = true;
    std::shared_ptr<ConfigurationRepo> config_;
    std::shared_ptr<PhoneFormatter> formatter_;
    std::shared_ptr<FormattedTextFieldDelegate> formatProxy_;
};

} // namespace kestrevane
