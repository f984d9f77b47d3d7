#pragma once
// Request and content timings. A caller starts a timing and keeps its key; completing the key
// reports the elapsed milliseconds through the network client's timing report
// (`NetworkService::sendProfilingData`) while the session allows timings; cancelling it
// reports nothing.
//
// - Keys: "<name>_<whole seconds of the start date>", and while that key is open "_2", "_3" …
//   appended (ProfilingTimingKey.h). The name is the kind's (TimingKind) or, for
//   `TimingKind::named`, the caller's. A kind outside 0 … 24, or a named kind without a name,
//   gives no key and stores nothing.
// - Durations run on the clock's uptime: a change of the device's date between the start and
//   the end does not change them. The dates passed in are placed on that time line by their
//   distance from the clock's date at the call (a date of "now" is the moment of the call).
// - A completion while timings are not allowed forgets the key and reports nothing; one for a
//   key that is not open does nothing. A key that is never completed stays open.
// - Any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrevane {

template <class T>
class SharedService;

class ProfilingManager {
public:
    static ProfilingManager& shared();

    /// Whether the last opened session allows timings (false until one opened).
    bool needProfiling() const;
    void setNeedProfiling(bool need);

    /// Starts a timing of `kind` (`name` for the named kind) at `date` (seconds since 1970);
    /// answers its key (see above).
    std::optional<std::string> startTask(int kind, std::optional<std::string> name, double date);
    /// Ends the timing of `key` at `date` and reports it (see above).
    void completeTask(const std::string& key, double date, int kind, std::optional<std::string> name);
    /// Forgets the timing of `key`.
    void cancelTask(const std::string& key);
    /// The report name of `kind` ("" for the named kind and outside 0 … 24).
    static std::string profilingKeyName(int kind);

    /// The start dates of the open timings, by key.
    std::map<std::string, double> tempProfilingData() const;

    ProfilingManager() = default;
    ProfilingManager(const ProfilingManager&) = delete;
    ProfilingManager& operator=(const ProfilingManager&) = delete;

private:
    friend struct StatisticsTestAccess;
    static SharedService<ProfilingManager>& instance();
    static void resetShared();

    struct Start {
        double date = 0;
        /// The start on the clock's uptime.
        double uptime = 0;
        /// The key without its "_<n>" suffix.
        std::string plainKey;
    };
    /// Keys open under one plain key, and where the search for a free suffix goes on, so that
    /// many timings started in one second each find their key at once.
    struct KeyFamily {
        std::size_t open = 0;
        std::uint64_t nextSuffix = 2;
    };
    void forgetLocked(std::unordered_map<std::string, Start>::iterator found);

    mutable std::mutex mutex_;
    bool needProfiling_ = false;
    std::unordered_map<std::string, Start> tempProfilingData_;
    std::unordered_map<std::string, KeyFamily> families_;
};

} // namespace kestrevane
