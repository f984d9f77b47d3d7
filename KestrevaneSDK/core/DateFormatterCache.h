#pragma once
// One formatter per date-format text for the life of the process. Safe to use from any
// number of threads at once.
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/DateFormatter.h"

namespace kestrevane {

class DateFormatterCache {
public:
    /// The formatter for `format`; the same object for every call with the same text.
    static std::shared_ptr<const platform::DateFormatter> formatter(const std::string& format);
};

} // namespace kestrevane
