#pragma once
// The platform delegate of a phone field: it applies every edit itself, reformatted after the
// field's masks, and passes the rest of the protocol to the delegate the host set.
//
// - shouldChangeCharacters: applies the edit (never forwarded). The range is in UTF-16 units,
//   as the platform gives it; a range outside the text, inside a character or starting inside
//   the prefix is refused and nothing changes. Otherwise the text becomes the formatted edit,
//   the caret stays in front of the digits that followed the edited range,
//   `textDidChangeBlock` runs and the field sends editingChanged. The answer is true only to
//   let a lone predictive space through into a field left empty; the field already holds the
//   result in every other case.
// - shouldBeginEditing, shouldEndEditing, shouldReturn: the user delegate's answer, true
//   without one; didBeginEditing, didEndEditing: forwarded.
// - shouldClear: the user delegate's answer when it implements it; else, with a prefix, the
//   text becomes the prefix and the clear is refused; without a prefix the field clears.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/TextField.h"

namespace kestrevane {

class PhoneFormatter;

class FormattedTextFieldDelegate : public platform::TextFieldDelegate {
public:
    using TextDidChange = std::function<void(platform::TextField* field)>;

    explicit FormattedTextFieldDelegate(std::shared_ptr<PhoneFormatter> formatter);

    /// Held weakly.
    std::weak_ptr<platform::TextFieldDelegate> userDelegate;
    /// Called with the field after every edit and every assignment of its formatted text.
    TextDidChange textDidChangeBlock;
    std::optional<std::string> prefix;
    bool hasPredictiveInput = true;
    const std::shared_ptr<PhoneFormatter>& formatter() const { return formatter_; }

    bool shouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                const std::string& replacement) override;
    bool shouldBeginEditing(platform::TextField& field) override;
    void didBeginEditing(platform::TextField& field) override;
    bool shouldEndEditing(platform::TextField& field) override;
    void didEndEditing(platform::TextField& field) override;
    bool shouldClear(platform::TextField& field) override;
    bool shouldReturn(platform::TextField& field) override;

    /// Where the caret goes in `text` so that `digitsAfter` digits follow it: just before the
    /// character at which a count of digits from the end reaches it; the end of the text when
    /// it is 0 or the text holds fewer. In UTF-16 units.
    static std::size_t caretPosition(const std::string& text, std::size_t digitsAfter);

private:
    std::shared_ptr<PhoneFormatter> formatter_;
};

} // namespace kestrevane
