#pragma once
// While alive, the C library writes and reads numbers with a decimal comma (the numeric part of
// a locale such as German), as on a device set to such a region; the locale before comes back
// when it goes. An installed locale is used when there is one; otherwise a numeric-only locale
// is made once per process in a temporary folder with the system's locale compiler. Main
// thread; tests that use it should not run other threads' formatting meanwhile.
#include <string>

namespace kestrevane::testing {

class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    /// False when no such locale could be had (the test should skip).
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace kestrevane::testing
