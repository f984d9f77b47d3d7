#pragma once
// Small ASCII text helpers for protocol text (header names and values, hex digits); they
// never depend on the process's locale.
#include <string>
#include <string_view>

namespace kestrevane::platform {

/// `text` with A–Z lower-cased; every other byte unchanged.
inline std::string asciiLowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return text;
}

/// `text` without leading and trailing spaces and tabs.
inline std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

/// The value of one hexadecimal digit (either case), or -1.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace kestrevane::platform
