#pragma once
// The console of the UI stand-in: warnings the platform would log (a refused presentation,
// an unsatisfiable constraint install) are recorded here in order, so tests can assert on
// them. Main thread only.
#include <string>
#include <vector>

namespace kestrevane::platform {

class UIWarnings {
public:
    static UIWarnings& shared();

    void record(std::string warning) { warnings_.push_back(std::move(warning)); }
    const std::vector<std::string>& all() const { return warnings_; }
    /// True when a recorded warning contains `fragment`.
    bool contains(const std::string& fragment) const;
    void clear() { warnings_.clear(); }

private:
    std::vector<std::string> warnings_;
};

} // namespace kestrevane::platform
