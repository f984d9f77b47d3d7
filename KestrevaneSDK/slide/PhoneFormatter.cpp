#include "KestrevaneSDK/slide/PhoneFormatter.h"

#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

// Expressions kept per formatter before the store starts again (a host that keeps replacing
// its formats must not grow it for ever).
constexpr std::size_t kPhoneFormatterCompiledLimit = 64;

// The scalar at `i` (U+FFFD for a malformed sequence, which then counts one byte); moves `i`
// past it.
char32_t phoneNextScalar(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
    }
    if (length == 0 || i + length > text.size()) {
        ++i;
        return U'\uFFFD';
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return U'\uFFFD';
        }
        scalar = (scalar << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000);
    if (overlong || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        ++i;
        return U'\uFFFD';
    }
    i += length;
    return scalar;
}

bool phoneTextIsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

const Regex& phoneDigitRuns() {
    static const auto& digits = *new Regex(*Regex::compile("\\d+"));
    return digits;
}

} // namespace

PhoneFormatter::PhoneFormatter(std::shared_ptr<ConfigurationRepo> config) : config_(std::move(config)) {}

std::string PhoneFormatter::digitsOnly(std::string_view text) {
    std::string digits;
    if (phoneTextIsAscii(text)) {
        for (char c : text)
            if (c >= '0' && c <= '9') digits.push_back(c);
        return digits;
    }
    // Any decimal digit counts, as "\d" of the platform's expressions; malformed bytes never do.
    for (const auto& match : phoneDigitRuns().allMatches(text)) digits += Regex::groupText(text, match, 0);
    return digits;
}

const Regex* PhoneFormatter::compiled(const std::string& pattern) const {
    auto found = compiled_.find(pattern);
    if (found == compiled_.end()) {
        if (compiled_.size() >= kPhoneFormatterCompiledLimit) compiled_.clear();
        found = compiled_.emplace(pattern, Regex::compile(pattern, Regex::caseInsensitive)).first;
    }
    return found->second ? &*found->second : nullptr;
}

const PhoneFormat& PhoneFormatter::selectedFormat(std::string_view text) const {
    for (const PhoneFormat& format : config_->customConfigs_) {
        const Regex* expression = compiled(format.regexp());
        if (expression != nullptr && expression->hasMatch(text)) return format;
    }
    return config_->defaultConfiguration_;
}

std::string PhoneFormatter::extractedDigits(const std::string& text, const std::string& mask,
                                            const std::optional<std::string>& prefix) {
    std::string_view working = text;
    if (prefix && working.starts_with(*prefix)) working.remove_prefix(prefix->size());
    // The mask's own literal digits that the text repeats at the same places (the run of
    // characters both begin with) are the mask's, not typed ones: they go, one per place.
    // The places count from the end of the prefix, so that a prefix in front of a mask with
    // literal digits shifts nothing.
    std::string kept;
    std::size_t t = 0, m = 0;
    const std::string_view maskView = mask;
    while (t < working.size() && m < maskView.size()) {
        const std::size_t start = t;
        const char32_t typed = phoneNextScalar(working, t);
        if (phoneNextScalar(maskView, m) != typed) {
            t = start;
            break;
        }
        if (!isValuableChar(typed)) kept.append(working.substr(start, t - start));
    }
    kept.append(working.substr(t));
    return digitsOnly(kept);
}

std::string PhoneFormatter::appliedMask(const std::string& digits, const std::string& mask,
                                        const std::optional<std::string>& prefix) {
    std::string result = prefix.value_or("");
    std::size_t d = 0, m = 0;
    const std::string_view digitsView = digits, maskView = mask;
    while (m < maskView.size() && d < digitsView.size()) {
        const std::size_t start = m;
        const char32_t symbol = phoneNextScalar(maskView, m);
        if (symbol == patternSymbol) {
            const std::size_t digitStart = d;
            phoneNextScalar(digitsView, d);
            result.append(digitsView.substr(digitStart, d - digitStart));
        } else if (symbol == U'\uFFFD' && m - start == 1) {
            result += utf8::encode(symbol);
        } else {
            result.append(maskView.substr(start, m - start));
        }
    }
    return result;
}

std::string PhoneFormatter::formattedNumber(const std::string& text, const std::optional<std::string>& prefix) const {
    const std::string digits = extractedDigits(text, selectedFormat(text).phoneFormat(), prefix);
    return appliedMask(digits, selectedFormat(digits).phoneFormat(), prefix);
}

} // namespace kestrevane
