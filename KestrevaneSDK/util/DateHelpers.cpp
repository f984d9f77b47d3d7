#include "KestrevaneSDK/util/DateHelpers.h"

#include <cmath>
#include <limits>

namespace kestrevane {

std::int64_t millisecondsSince(double date, double other) {
    const double milliseconds = std::trunc((date - other) * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (milliseconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

} // namespace kestrevane
