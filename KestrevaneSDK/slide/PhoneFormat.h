#pragma once
// A phone mask and the regular expression that selects it.
//
// Mask syntax: each U+2212 MINUS SIGN ("−") is one digit slot; every other character (space,
// parenthesis, hyphen, digit, plus sign) is a literal copied as it is.
#include <string>

namespace kestrevane {

class PhoneFormat {
public:
    /// A format chosen when `regexp` has a match anywhere in the typed text (case-insensitive).
    PhoneFormat(std::string phoneFormat, std::string regexp)
        : phoneFormat_(std::move(phoneFormat)), regexp_(std::move(regexp)) {}
    /// A default format (init(defaultPhoneFormat:)): its expression is "*", and default
    /// formats are never selected by expression.
    explicit PhoneFormat(std::string defaultPhoneFormat) : PhoneFormat(std::move(defaultPhoneFormat), "*") {}

    /// The mask.
    const std::string& phoneFormat() const { return phoneFormat_; }
    const std::string& regexp() const { return regexp_; }

    bool operator==(const PhoneFormat&) const = default;

private:
    std::string phoneFormat_;
    std::string regexp_;
};

} // namespace kestrevane
