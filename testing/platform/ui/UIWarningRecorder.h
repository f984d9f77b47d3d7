#pragma once
// Every warning the UI layer reports, in order, so tests can assert on them. `shared()` is
// installed as the UIWarnings handler when first used (and by `install()`). Main thread only.
#include <string>
#include <vector>

namespace kestrevane::platform {

class UIWarningRecorder {
public:
    static UIWarningRecorder& shared();
    /// Makes `shared()` the UIWarnings handler again.
    static void install();

    const std::vector<std::string>& all() const { return warnings_; }
    /// True when a recorded warning contains `fragment`.
    bool contains(const std::string& fragment) const;
    void clear() { warnings_.clear(); }

private:
    UIWarningRecorder() = default;
    std::vector<std::string> warnings_;
};

} // namespace kestrevane::platform
