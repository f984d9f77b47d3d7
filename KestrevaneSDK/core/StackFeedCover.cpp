#include "KestrevaneSDK/core/StackFeedCover.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

std::optional<std::string> StackFeedCover::parsedURL(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    return text;
}

platform::Color StackFeedCover::colorFromHex(const std::string& text) {
    return UIColor::colorWithHexString(text, 1.0);
}

std::string StackFeedCover::qualityType() {
    return Kestrevane::shared().coverQuality == Quality::high ? "h" : "m";
}

} // namespace kestrevane
