#pragma once
// Why a haptic engine, pattern or player refused a request, in words a log line can show.
#include <string>

namespace kestrevane::platform {

struct HapticError {
    std::string localizedDescription;

    friend bool operator==(const HapticError&, const HapticError&) = default;
};

} // namespace kestrevane::platform
