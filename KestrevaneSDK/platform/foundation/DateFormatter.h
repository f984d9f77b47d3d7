#pragma once
// Dates written as text by a fixed pattern, in the "en_US_POSIX" locale and the Gregorian
// calendar, in the local time zone unless told otherwise.
//
// Pattern letters: yyyy/yy (year), M/MM/MMM/MMMM (month), d/dd (day), H/HH (0-23),
// h/hh (1-12), a (AM/PM), m/mm, s/ss, S… (fraction of a second, one digit per letter,
// truncated, up to 9), EEE/EEEE (weekday), Z (+0000), ZZZZZ (+00:00, or "Z" for UTC).
// Text in single quotes is copied ('' is one quote); other non-letters are copied. Letters
// outside this list are copied as they are.
#include <string>

namespace kestrevane::platform {

class DateFormatter {
public:
    explicit DateFormatter(std::string dateFormat = "") : dateFormat_(std::move(dateFormat)) {}

    const std::string& dateFormat() const { return dateFormat_; }
    void setDateFormat(std::string format) { dateFormat_ = std::move(format); }
    /// UTC instead of the local time zone ($TZ).
    void setUsesUTC(bool utc) { utc_ = utc; }

    /// `date` is seconds since 1970.
    std::string string(double date) const;

private:
    std::string dateFormat_;
    bool utc_ = false;
};

} // namespace kestrevane::platform
