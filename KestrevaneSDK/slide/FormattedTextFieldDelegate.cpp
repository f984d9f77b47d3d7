/*
 * Applies each edit to a phone field itself, reformats the whole text and puts the caret back by
 * counting the valuable characters behind it. Other editing questions go to the user's delegate,
 * with yes as the answer when there is none.
 */
#include "KestrevaneSDK/slide/FormattedTextFieldDelegate.h"

#include "KestrevaneSDK/slide/PhoneFormatter.h"

namespace kestrevane {

namespace {
std::size_t phoneCountValuableChars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if (PhoneFormatter::isValuableChar(static_cast<unsigned char>(c))) ++count;
    return count;
}
} // namespace

FormattedTextFieldDelegate::FormattedTextFieldDelegate(std::shared_ptr<PhoneFormatter> formatter)
    : formatter_(std::move(formatter)) {}

// Walks back from the end until digitsAfter valuable characters are passed. For "+1 (234) 567" and
// 3, it stops before the 5 and returns 9.
std::size_t FormattedTextFieldDelegate::caretPosition(const std::string& text, std::size_t digitsAfter) {
    if (digitsAfter == 0) return platform::utf16Length(text);
    std::size_t counted = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        const char c = text[i - 1];
        if (PhoneFormatter::isValuableChar(static_cast<unsigned char>(c)) && ++counted == digitsAfter)
            return platform::utf16Length(text.substr(0, i - 1));
    }
    return platform::utf16Length(text);
}

bool FormattedTextFieldDelegate::shouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                        const std::string& replacement) {
    const std::string text = field.text();
    // A prefix of 3 units refuses a change at 2 and accepts one at 3.
    if (prefix && range.location < platform::utf16Length(*prefix)) return false;
    // The platform counts in UTF-16 units: a range that leaves the text or splits a character
    // cannot be applied.
    const auto start = platform::utf8Offset(text, range.location);
    const auto end = range.length == 0 ? start : platform::utf8Offset(text, range.end());
    if (!start || !end || *end < *start) return false;

    // Formatting may move separators, but the valuable characters after the edit stay the same in
    // number, so they mark the caret's place.
    const std::size_t digitsAfter = phoneCountValuableChars(std::string_view(text).substr(*end));
    const std::string edited = text.substr(0, *start) + replacement + text.substr(*end);
    field.setText(formatter_->formattedNumber(edited, prefix));
    field.setSelectedRange({caretPosition(field.text(), digitsAfter), 0});
    if (textDidChangeBlock) {
        // The copy keeps the block alive if the call replaces textDidChangeBlock.
        auto block = textDidChangeBlock;
        block(&field);
    }
    field.sendActions(platform::ControlEvent::editingChanged);
    // The text is already set, so the answer is normally no. Only a space typed into a field left
    // empty, with predictive input, is let through.
    return hasPredictiveInput && field.text().empty() && replacement == " ";
}

bool FormattedTextFieldDelegate::shouldBeginEditing(platform::TextField& field) {
    auto user = userDelegate.lock();
    return user ? user->shouldBeginEditing(field) : true;
}

void FormattedTextFieldDelegate::didBeginEditing(platform::TextField& field) {
    if (auto user = userDelegate.lock()) user->didBeginEditing(field);
}

bool FormattedTextFieldDelegate::shouldEndEditing(platform::TextField& field) {
    auto user = userDelegate.lock();
    return user ? user->shouldEndEditing(field) : true;
}

void FormattedTextFieldDelegate::didEndEditing(platform::TextField& field) {
    if (auto user = userDelegate.lock()) user->didEndEditing(field);
}

bool FormattedTextFieldDelegate::shouldReturn(platform::TextField& field) {
    auto user = userDelegate.lock();
    return user ? user->shouldReturn(field) : true;
}

bool FormattedTextFieldDelegate::shouldClear(platform::TextField& field) {
    if (auto user = userDelegate.lock()) {
        if (auto answer = user->askShouldClear(field)) return *answer;
    }
    if (!prefix) return true;
    // Clearing leaves the prefix in place, and answering no keeps the platform from emptying the
    // field.
    field.setText(*prefix);
    return false;
}

} // namespace kestrevane
