#pragma once
// Formats typed phone numbers after the masks of a `ConfigurationRepo`.
//
// `formattedNumber(text, prefix)`: the format selected for `text` (the first custom format
// whose expression, case-insensitive, matches anywhere in it; else the default) tells which
// of the mask's own literal digits the text repeats (compared from the end of the prefix, so
// that a prefix in front of a mask that begins with literal digits shifts nothing); those and
// every non-digit are dropped,
// the format is selected again for the digits that remain, and its mask is filled with them,
// after the prefix. Literals after the last digit wait for the next digit; digits beyond the
// mask's slots are dropped; an empty mask gives the prefix alone. A custom expression that
// does not compile is skipped.
//
// Compiled expressions are kept for the formatter's life (per expression text), so typing
// does not compile them again. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "KestrevaneSDK/slide/ConfigurationRepo.h"
#include "KestrevaneSDK/util/Regex.h"

namespace kestrevane {

class PhoneFormatter {
public:
    explicit PhoneFormatter(std::shared_ptr<ConfigurationRepo> config);

    /// The configuration it reads, shared with the field it serves.
    const std::shared_ptr<ConfigurationRepo>& config() const { return config_; }
    /// The digit slot of a mask: U+2212 MINUS SIGN.
    static constexpr char32_t patternSymbol = U'\u2212';
    /// The digits counted around an edit and matched against a mask's literals.
    static constexpr std::array<char, 10> valuableChars = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    static bool isValuableChar(char32_t c) { return c >= U'0' && c <= U'9'; }

    std::string formattedNumber(const std::string& text, const std::optional<std::string>& prefix) const;

    /// The format selected for `text`: the first custom one whose expression matches, else
    /// the default.
    const PhoneFormat& selectedFormat(std::string_view text) const;
    /// `text` less the literal digits of `mask` that it repeats at their places (after the
    /// prefix, when the text begins with it) and less every non-digit.
    static std::string extractedDigits(const std::string& text, const std::string& mask,
                                       const std::optional<std::string>& prefix);
    /// The prefix, then `mask` filled with `digits` until they run out.
    static std::string appliedMask(const std::string& digits, const std::string& mask,
                                   const std::optional<std::string>& prefix);
    /// `text` with every character that is not a decimal digit removed.
    static std::string digitsOnly(std::string_view text);

private:
    const Regex* compiled(const std::string& pattern) const;

    std::shared_ptr<ConfigurationRepo> config_;
    // Expression text → compiled expression (nothing when it does not compile).
    mutable std::unordered_map<std::string, std::optional<Regex>> compiled_;
};

} // namespace kestrevane
