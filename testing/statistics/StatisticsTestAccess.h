#pragma once
// Reaches the statistics' state that only tests and benchmarks reset or redirect.
#include <optional>
#include <string>

namespace kestrevane {

struct StatisticsTestAccess {
    /// Drops the reading statistics, the timings and the three event queues, as a process end
    /// would (after the queues' writers are done): the next use makes fresh ones, and the queues
    /// read their stores again from the user defaults. Work still pending for the dropped ones
    /// does nothing.
    static void reset();
    /// Waits until the event queues' writers have written every change handed to them (the
    /// changes of a turn are handed over at its end: pump the main queue first).
    static void waitForStoreWrites();
    /// Sends the event statistics to these hosts ("host[:port]", e.g. a local backend's)
    /// instead of the fixed production and test hosts; nullopt restores a fixed one.
    static void setEventStatisticHosts(std::optional<std::string> production, std::optional<std::string> test);
};

} // namespace kestrevane
