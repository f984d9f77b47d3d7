#include "KestrevaneSDK/util/UIColor.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an unsigned hexadecimal number at `at` (an optional "0x"/"0X" prefix first). Nothing
// when no digit follows; a value beyond 64 bits saturates.
std::optional<std::uint64_t> scanHex(std::string_view text, std::size_t at) {
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        hexDigit(text[at + 2]) >= 0) {
        at += 2;
    }
    if (at >= text.size() || hexDigit(text[at]) < 0) return std::nullopt;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size(); ++at) {
        const int digit = hexDigit(text[at]);
        if (digit < 0) break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    if (overflow) return std::numeric_limits<std::uint64_t>::max();
    return value;
}

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The byte offset of the first scalar of `text` that is not white space or a newline.
std::size_t skipWhitespace(std::string_view text) {
    std::size_t at = 0;
    for (const auto& character : utf8::characters(text)) {
        bool white = true;
        for (char32_t scalar : utf8::scalars(character)) white = white && isWhitespaceOrNewline(scalar);
        if (!white) break;
        at += character.size();
    }
    return at;
}

double channel(std::uint64_t value, int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; }

} // namespace

std::uint64_t UIColor::intFromHexString(const std::string& hexStr) {
    std::size_t at = 0;
    while (at < hexStr.size() && hexStr[at] == '#') ++at;
    return scanHex(hexStr, at).value_or(0);
}

platform::Color UIColor::colorWithHexString(const std::string& hexString, double alpha) {
    if (hexString.empty()) return platform::Color::white();
    const std::uint64_t value = intFromHexString(hexString);
    return platform::Color::rgba(channel(value, 16), channel(value, 8), channel(value, 0), alpha);
}

platform::Color UIColor::colorWithRGBA(const std::string& hex) {
    if (hex.empty() || hex.front() != '#') return platform::Color::white();
    const std::string_view digits = std::string_view(hex).substr(1);
    // Eight hexadecimal digits (every timeline and page colour) are eight characters with no
    // space before them: read as they are, without splitting the text into characters.
    const bool plain =
        digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](char c) { return hexDigit(c) >= 0; });
    if (!plain && utf8::characters(digits).size() != 8) return colorWithHexString(hex, 1.0);
    const auto value = scanHex(digits, plain ? 0 : skipWhitespace(digits));
    if (!value) return platform::Color::white();
    const std::uint64_t w = *value & 0xFFFFFFFFu;
    return platform::Color::rgba(channel(w, 24), channel(w, 16), channel(w, 8), channel(w, 0));
}

std::optional<bool> isLight(const platform::Color& color, float threshold) {
    const double brightness = (299 * color.r + 587 * color.g + 114 * color.b) / 1000;
    return static_cast<float>(brightness) > threshold;
}

} // namespace kestrevane
