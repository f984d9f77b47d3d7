#pragma once
// A banner as the host sees it in events.
#include <optional>
#include <string>

namespace kestrevane {

struct KSVBannerData {
    std::optional<std::string> id;

    bool operator==(const KSVBannerData&) const = default;
};

} // namespace kestrevane
