#pragma once
// What the library asks the host to share when the host's `customShare` callback is set.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/media/Image.h"

namespace kestrevane {

struct SharingObject {
    std::optional<std::string> text;
    std::optional<std::vector<platform::Image::Pointer>> images;
    std::optional<std::string> link;
    std::optional<std::string> payload;
};

} // namespace kestrevane
