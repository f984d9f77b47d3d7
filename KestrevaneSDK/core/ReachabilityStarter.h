#pragma once
// Starts the network client's reachability monitoring when the host starts the library;
// implemented by the network area, registered at start-up.
//
// Not registered: nothing is monitored (the client counts as offline).
#include <memory>

namespace kestrevane {

class ReachabilityStarter {
public:
    virtual ~ReachabilityStarter() = default;
    /// Starts (or restarts) reachability monitoring. Main queue.
    virtual void startMonitoring() = 0;

    static std::shared_ptr<ReachabilityStarter> fallback();
};

} // namespace kestrevane
