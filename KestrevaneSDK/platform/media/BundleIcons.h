#pragma once
// The pictures of the library's bundled icons: PNGs at 3x, white on transparent, compiled in
// (written by scripts/gen-bundle-icons.py). Image::named serves them.
#include <cstddef>
#include <vector>

namespace kestrevane::platform {

struct BundleIcon {
    const char* name;
    /// Width and height in points (the picture is three times as many pixels).
    int points;
    const unsigned char* png;
    std::size_t size;
};

/// Every bundled icon, once per name.
const std::vector<BundleIcon>& bundleIcons();

} // namespace kestrevane::platform
