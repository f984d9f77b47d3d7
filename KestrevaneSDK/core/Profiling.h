#pragma once
// Request timings: started before a request is queued, completed when its answer has been
// handled, and reported while the session allows profiling; implemented by the profiling
// service, registered at start-up.
//
// Not registered: no timing starts (no key), nothing is reported.
#include <memory>
#include <optional>
#include <string>

namespace kestrevane {

class Profiling {
public:
    virtual ~Profiling() = default;
    /// Starts a request timing of `kind` (0 is the session opening) at `date`; answers its key,
    /// or nothing when the timing has no name. Any thread.
    virtual std::optional<std::string> startTask(int kind, std::optional<std::string> name, double date) = 0;
    /// Ends the timing of `key` at `date` and reports it while profiling is on. Any thread.
    virtual void completeTask(const std::string& key, double date, int kind, std::optional<std::string> name) = 0;
    /// Forgets the timing of `key` without reporting it (its operation did not finish). Any thread.
    virtual void cancelTask(const std::string& key) = 0;
    /// Whether request timings may be reported for the session.
    virtual void setNeedProfiling(bool need) = 0;
    /// Starts the remove-all-favorites request timing now; answers its key (empty: none).
    virtual std::string startRemoveAllFavoritesTiming() = 0;

    static std::shared_ptr<Profiling> fallback();
};

} // namespace kestrevane
