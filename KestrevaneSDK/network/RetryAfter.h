#pragma once
// The wait a "429 Too Many Requests" answer asks for.
#include <optional>
#include <string>

namespace kestrevane {

/// Seconds to wait for a "Retry-After" value: delta seconds, or an HTTP date ("Sun, 06 Nov
/// 1994 08:49:37 GMT") measured from `now` (seconds since 1970); at most 60 s, never below 0.
/// 5 s when the value is absent, empty or unreadable. Pure; any thread.
double retryAfterDelay(const std::optional<std::string>& value, double now);

} // namespace kestrevane
