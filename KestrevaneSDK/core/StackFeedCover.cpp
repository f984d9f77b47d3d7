/*
 * Supplies the cover builders with parsed URLs, colours and the image type; coverQuality is read
 * on each call, so covers already built keep their images.
 */
#include "KestrevaneSDK/core/StackFeedCover.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

std::optional<platform::URL> StackFeedCover::parsedURL(const std::string& text) { return platform::URL::make(text); }

platform::Color StackFeedCover::colorFromHex(const std::string& text) {
    return UIColor::colorWithHexString(text, 1.0);
}

std::string StackFeedCover::qualityType() {
    // Every quality other than high gives "m".
    return Kestrevane::shared().coverQuality == Quality::high ? "h" : "m";
}

} // namespace kestrevane
