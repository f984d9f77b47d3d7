#include "KestrevaneSDK/core/StackFeedCover.h"

#include "KestrevaneSDK/core/Kestrevane.h"

namespace kestrevane {

std::optional<std::string> StackFeedCover::parsedURL(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    return text;
}

platform::Color StackFeedCover::colorFromHex(const std::string& text) {
    if (text.empty()) return platform::Color::white();
    std::size_t at = 0;
    while (at < text.size() && text[at] == '#') ++at;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) at += 2;
    unsigned long long value = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return platform::Color::rgba(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                                 (value & 0xFF) / 255.0, 1.0);
}

std::string StackFeedCover::qualityType() {
    return Kestrevane::shared().coverQuality == Quality::high ? "h" : "m";
}

} // namespace kestrevane
