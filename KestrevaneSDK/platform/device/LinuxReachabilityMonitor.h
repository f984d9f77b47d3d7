#pragma once
// The real monitor on Linux: the network counts as reachable while a default route (IPv4 or
// IPv6) exists through an interface that is up and running. Its kind is cellular for modem
// interfaces (wwan*, rmnet*, ccmni*) and wifi otherwise (wireless and wired alike). Changes are
// found by polling on a background queue every `pollInterval` seconds of the one clock.
#include <atomic>
#include <cstdint>
#include <memory>

#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"

namespace kestrevane::platform {

class DispatchQueue;

class LinuxReachabilityMonitor final : public ReachabilityMonitor {
public:
    static std::shared_ptr<LinuxReachabilityMonitor> create(double pollInterval = 2.0);

    Connection connection() const override;
    /// The system's state now, without a monitor.
    static Connection currentConnection();

    LinuxReachabilityMonitor(double pollInterval, std::shared_ptr<DispatchQueue> queue);

protected:
    bool startWatching() override;
    void stopWatching() override;

private:
    void schedulePoll(std::uint64_t generation);

    const double pollInterval_;
    std::shared_ptr<DispatchQueue> queue_;
    // Each start begins a new chain of polls; a chain of an earlier start ends at its next poll.
    std::atomic<std::uint64_t> pollGeneration_{0};
};

} // namespace kestrevane::platform
