#pragma once
// One log record as handed to a logger. Absent parts are not printed at all; a present but
// empty part prints its label only.
#include <optional>
#include <string>

#include "KestrevaneSDK/core/KSVLogData.h"

namespace kestrevane {

struct KSVLogObject {
    std::optional<std::string> message;
    std::optional<std::string> warning;
    std::optional<std::string> error;
    /// The request rendered as a cURL command line.
    std::optional<std::string> cURL;
    KSVLogData data;

    bool operator==(const KSVLogObject&) const = default;
};

} // namespace kestrevane
