#pragma once
// The reading statistics: what the entry object and the network client tell them about the
// host's statistics switch, the session's permission and the end of a session; implemented by
// the statistics area, registered at start-up.
//
// Not registered: nothing is collected or sent.
#include <memory>

namespace kestrevane {

class ReadingStatistics {
public:
    virtual ~ReadingStatistics() = default;
    /// Stops the reading statistics and sends their last rows with the session close.
    virtual void stop() = 0;
    /// The host switched statistics on: observe the application and start the flush timer.
    virtual void switchedOn() = 0;
    /// The host switched statistics off: stop observing the application unless the flush
    /// timer still runs.
    virtual void switchedOff() = 0;
    /// Whether the session's answer allows sending reading statistics.
    virtual void setAllowed(bool allowed) = 0;

    static std::shared_ptr<ReadingStatistics> fallback();
};

} // namespace kestrevane
