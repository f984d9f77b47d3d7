#pragma once
// Date arithmetic on the SDK's dates (seconds since 1970 as a double).
#include <cstdint>

namespace kestrevane {

/// Whole milliseconds from `other` to `date`, truncated toward zero: negative when `date` is
/// the earlier one. A difference that is not a number gives 0; one beyond the 64-bit range
/// gives the nearest representable value.
std::int64_t millisecondsSince(double date, double other);

} // namespace kestrevane
