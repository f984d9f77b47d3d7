/*
 * Joins a platform text field to a mask formatter. The constructor builds a chain: one format repo
 * goes to the formatter, the formatter to a proxy, and the proxy becomes the platform delegate.
 * Prefix, predictive flag, change block and host delegate are stored in that proxy, so the
 * accessors forward to it instead of keeping copies that could drift apart. The number getters
 * work backwards from the text currently shown.
 */
#include "KestrevaneSDK/slide/CSPhoneFormattedTextField.h"

#include "KestrevaneSDK/slide/FormattedTextFieldDelegate.h"
#include "KestrevaneSDK/slide/PhoneFormatter.h"

namespace kestrevane {

// Members initialise in their declaration order, so config_ must stay declared before formatter_,
// and formatter_ before formatProxy_. The repo is made with plain `new` because its constructor is
// private and open to this class as a friend, which std::make_shared is not.
CSPhoneFormattedTextField::CSPhoneFormattedTextField(const platform::Rect& frame)
    : platform::TextField(frame),
      config_(new ConfigurationRepo()),
      formatter_(std::make_shared<PhoneFormatter>(config_)),
      formatProxy_(std::make_shared<FormattedTextFieldDelegate>(formatter_)) {
    // The base setter is named explicitly: this class's own setDelegate would store the proxy as
    // its own host delegate.
    platform::TextField::setDelegate(formatProxy_);
    keyboardType = platform::KeyboardType::numberPad;
}

CSPhoneFormattedTextField::~CSPhoneFormattedTextField() = default;

std::optional<std::string> CSPhoneFormattedTextField::prefix() const { return formatProxy_->prefix; }

void CSPhoneFormattedTextField::setPrefix(std::optional<std::string> prefix) {
    formatProxy_->prefix = std::move(prefix);
    setText(formatProxy_->prefix.value_or(""));
}

bool CSPhoneFormattedTextField::hasPredictiveInput() const { return formatProxy_->hasPredictiveInput; }
void CSPhoneFormattedTextField::setHasPredictiveInput(bool on) { formatProxy_->hasPredictiveInput = on; }

CSPhoneFormattedTextField::TextDidChange CSPhoneFormattedTextField::textDidChangeBlock() const {
    return formatProxy_->textDidChangeBlock;
}
void CSPhoneFormattedTextField::setTextDidChangeBlock(TextDidChange block) {
    formatProxy_->textDidChangeBlock = std::move(block);
}

void CSPhoneFormattedTextField::setFormattedText(const std::optional<std::string>& text) {
    setText(text ? formatter_->formattedNumber(*text, formatProxy_->prefix) : std::string());
    // The block is copied before the call, so a callback may replace or clear it while it runs.
    if (auto block = formatProxy_->textDidChangeBlock) block(this);
    sendActions(platform::ControlEvent::editingChanged);
}

std::optional<std::string> CSPhoneFormattedTextField::phoneNumber() const {
    if (text().empty()) return std::nullopt;
    return PhoneFormatter::digitsOnly(text());
}

std::optional<std::string> CSPhoneFormattedTextField::phoneNumberWithoutPrefix() const {
    if (text().empty()) return std::nullopt;
    std::string_view number = text();
    // With prefix "+7" and text "+7 912" the prefix is cut first and "912" remains; taking the
    // digits of the whole text would give "7912".
    if (const auto& prefix = formatProxy_->prefix; prefix && number.starts_with(*prefix))
        number.remove_prefix(prefix->size());
    return PhoneFormatter::digitsOnly(number);
}

std::shared_ptr<platform::TextFieldDelegate> CSPhoneFormattedTextField::delegate() const {
    return formatProxy_->userDelegate.lock();
}

void CSPhoneFormattedTextField::setDelegate(const std::shared_ptr<platform::TextFieldDelegate>& delegate) {
    formatProxy_->userDelegate = delegate;
}

bool CSPhoneFormattedTextField::canPerformAction(platform::EditAction action, const void* sender) const {
    (void)sender;
    return action == platform::EditAction::paste && isSelectable_;
}

} // namespace kestrevane
