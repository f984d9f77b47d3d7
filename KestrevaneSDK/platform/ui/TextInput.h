#pragma once
// What text fields and text views share: the input traits (plain fields, as the platform's
// trait properties) and the editing entry points the typing driver uses.
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/ui/TextRange.h"

namespace kestrevane::platform {

class View;

enum class KeyboardType { defaultType, asciiCapable, numbersAndPunctuation, url, numberPad, phonePad, namePhonePad,
                          emailAddress, decimalPad, twitter, webSearch, asciiCapableNumberPad };
enum class ReturnKeyType { defaultKey, go, google, join, next, route, search, send, yahoo, done, emergencyCall,
                           continueKey };
enum class TextAutocapitalizationType { none, words, sentences, allCharacters };
enum class TextAutocorrectionType { defaultType, no, yes };
enum class TextSpellCheckingType { defaultType, no, yes };
enum class KeyboardAppearance { defaultAppearance, dark, light };

class TextInput {
public:
    virtual ~TextInput() = default;

    KeyboardType keyboardType = KeyboardType::defaultType;
    ReturnKeyType returnKeyType = ReturnKeyType::defaultKey;
    /// The platform's content-type identifier ("emailAddress", "telephoneNumber", ...); empty: none.
    std::string textContentType;
    TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::sentences;
    TextAutocorrectionType autocorrectionType = TextAutocorrectionType::defaultType;
    TextSpellCheckingType spellCheckingType = TextSpellCheckingType::defaultType;
    KeyboardAppearance keyboardAppearance = KeyboardAppearance::defaultAppearance;
    bool enablesReturnKeyAutomatically = false;
    bool isSecureTextEntry = false;
    /// Shown above the keyboard while editing.
    std::shared_ptr<View> inputAccessoryView;
    /// Replaces the keyboard while editing.
    std::shared_ptr<View> inputView;

    virtual std::string currentText() const = 0;
    /// The selection (a caret when empty), in UTF-16 units.
    virtual TextRange selectedRange() const = 0;
    virtual void setSelectedRange(TextRange range) = 0;
    /// True while it is first responder.
    virtual bool isEditingText() const = 0;
    /// One keystroke or paste: replaces the selection with `text` when the delegate allows.
    /// False when not editing or refused.
    virtual bool insertText(const std::string& text) = 0;
    /// The delete key: removes the selection, else the character before the caret, when the
    /// delegate allows. False when there was nothing to delete, not editing, or refused.
    virtual bool deleteBackward() = 0;
};

} // namespace kestrevane::platform
