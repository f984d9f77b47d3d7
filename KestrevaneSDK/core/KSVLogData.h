#pragma once
// Where a log record comes from: its category, the reporting operation's name in signature
// form (for example "filterTags(_:)") and the source line of the reporting statement.
#include <string>

#include "KestrevaneSDK/core/KSVLogLevel.h"

namespace kestrevane {

struct KSVLogData {
    KSVLogLevel level = KSVLogLevel::all;
    std::string function;
    int line = 0;

    bool operator==(const KSVLogData&) const = default;
};

} // namespace kestrevane
