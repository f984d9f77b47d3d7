/*
 * Tries the text as plain digits, then as a GMT date, and bounds whichever wait results.
 */
#include "KestrevaneSDK/network/RetryAfter.h"

#include <algorithm>
#include <ctime>

namespace kestrevane {

namespace {

constexpr double kDefaultDelay = 5.0;
constexpr double kMaxDelay = 60.0;

} // namespace

double retryAfterDelay(const std::optional<std::string>& value, double now) {
    if (!value || value->empty()) return kDefaultDelay;
    const std::string& text = *value;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // Skipping std::stod for long digit runs avoids its out-of-range exception; "120" is
        // parsed and then cut to 60.
        double seconds = text.size() > 6 ? kMaxDelay : std::stod(text);
        return std::min(seconds, kMaxDelay);
    }
    std::tm date{};
    const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &date);
    if (!end || *end != '\0') return kDefaultDelay;
    const double due = static_cast<double>(::timegm(&date));
    // A date already past gives 0.
    return std::clamp(due - now, 0.0, kMaxDelay);
}

} // namespace kestrevane
