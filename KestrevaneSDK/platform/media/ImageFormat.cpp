/*
 * Gives each ImageFormat its fixed lowercase name as a view of a string literal; a value outside
 * the enumeration reads as "rendered".
 */
#include "KestrevaneSDK/platform/media/ImageFormat.h"

namespace kestrevane::platform {

std::string_view rawValue(ImageFormat format) {
    switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::gif: return "gif";
    case ImageFormat::webp: return "webp";
    case ImageFormat::rendered: return "rendered";
    }
    return "rendered";
}

} // namespace kestrevane::platform
