#pragma once
// The encoded form an image came from.
#include <string_view>

namespace kestrevane::platform {

enum class ImageFormat {
    png,
    jpeg,
    gif,
    webp,
    /// Made in memory (drawn, or assembled from frames); no encoded bytes behind it.
    rendered,
};

/// "png", "jpeg", "gif", "webp" or "rendered".
std::string_view rawValue(ImageFormat format);

} // namespace kestrevane::platform
