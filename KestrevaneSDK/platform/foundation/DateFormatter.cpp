/*
 * Turns seconds since 1970 into text in one left-to-right walk over the pattern. The number is
 * split into whole seconds and nanoseconds, the whole part becomes calendar fields in UTC or local
 * time, and each quoted section, plain character or run of one repeated letter appends its piece.
 * Month and weekday names come from fixed English tables, so they do not follow the locale.
 */
#include "KestrevaneSDK/platform/foundation/DateFormatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kestrevane::platform {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

std::string padded(long long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
    return buffer;
}

// The sign is taken off before dividing, so -12600 gives 3 hours and 30 minutes, "-0330". Seconds
// beyond a full minute are dropped.
std::string offsetText(long seconds, bool withColon, bool zForUTC) {
    if (zForUTC && seconds == 0) return "Z";
    char sign = seconds < 0 ? '-' : '+';
    long magnitude = seconds < 0 ? -seconds : seconds;
    std::string hours = padded(magnitude / 3600, 2);
    std::string minutes = padded((magnitude % 3600) / 60, 2);
    return std::string(1, sign) + hours + (withColon ? ":" : "") + minutes;
}

bool isPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::string DateFormatter::string(double date) const {
    // NaN and infinities have no calendar date and give empty text.
    if (!std::isfinite(date)) return "";
    // Whole seconds toward minus infinity plus the fraction, so times before 1970 format right.
    // The fraction is rounded to microseconds first: a double near today's dates carries no
    // finer precision, and 0.451 must not read as 0.450999.
    double whole = std::floor(date);
    // For -0.25 the floor is -1 and the fraction 0.75, which reads as 23:59:59.750 UTC on the last
    // day of 1969.
    long long nanos = std::llround((date - whole) * 1e6) * 1000LL;
    // Rounding can fill the second: 1.9999999 gives 1000000 microseconds, so it carries over to
    // second 2 with no fraction.
    if (nanos >= 1000000000LL) {
        whole += 1;
        nanos -= 1000000000LL;
    }
    std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm parts{};
    if (utc_) ::gmtime_r(&seconds, &parts);
    else ::localtime_r(&seconds, &parts);

    std::string out;
    const std::string& f = dateFormat_;
    for (std::size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '\'') {
            if (i + 1 < f.size() && f[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // An unclosed quote runs to the end of the pattern, and the outer loop then stops.
            std::size_t end = i + 1;
            while (end < f.size()) {
                if (f[end] == '\'' && end + 1 < f.size() && f[end + 1] == '\'') {
                    out += '\'';
                    end += 2;
                    continue;
                }
                if (f[end] == '\'') break;
                out += f[end++];
            }
            i = end + 1;
            continue;
        }
        if (!isPatternLetter(c)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < f.size() && f[i + run] == c) ++run;
        int n = static_cast<int>(run);
        switch (c) {
            case 'y': {
                long long year = parts.tm_year + 1900LL;
                // Only "yy" shortens the year; "y" writes it in full.
                out += n == 2 ? padded(year % 100, 2) : padded(year, n);
                break;
            }
            case 'M':
                if (n >= 4) out += kMonths[parts.tm_mon];
                else if (n == 3) out += std::string(kMonths[parts.tm_mon]).substr(0, 3);
                else out += padded(parts.tm_mon + 1, n);
                break;
            case 'd': out += padded(parts.tm_mday, n); break;
            case 'H': out += padded(parts.tm_hour, n); break;
            // Hours 0 and 12 both read as 12, and 13 reads as 1.
            case 'h': out += padded(parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12, n); break;
            case 'a': out += parts.tm_hour < 12 ? "AM" : "PM"; break;
            case 'm': out += padded(parts.tm_min, n); break;
            case 's': out += padded(parts.tm_sec, n); break;
            case 'S': {
                int digits = n > 9 ? 9 : n;
                long long scaled = nanos;
                // For "SSS", 45000000 nanoseconds are divided by ten six times to 45, then padded
                // to "045".
                for (int k = digits; k < 9; ++k) scaled /= 10;
                out += padded(scaled, digits);
                // Letters past the ninth add zeros, as nanoseconds hold no further digits.
                for (int k = digits; k < n; ++k) out += '0';
                break;
            }
            case 'E':
                out += n >= 4 ? std::string(kWeekdays[parts.tm_wday])
                              : std::string(kWeekdays[parts.tm_wday]).substr(0, 3);
                break;
            case 'Z': out += offsetText(parts.tm_gmtoff, n >= 5, n >= 5); break;
            default: out += f.substr(i, run); break;
        }
        i += run;
    }
    return out;
}

} // namespace kestrevane::platform
