#pragma once
// A monitor whose connection a test sets by hand. Changing the connection while notifying
// reports the change like a real monitor.
#include <memory>

#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"

namespace kestrevane::platform {

class SettableReachabilityMonitor final : public ReachabilityMonitor {
public:
    static std::shared_ptr<SettableReachabilityMonitor> create(Connection initial = Connection::wifi);

    /// Makes `ReachabilityMonitor::forZeroAddress()` create settable monitors that start with
    /// `initial`; `latest()` returns the most recent one still alive.
    static void installAsFactory(Connection initial = Connection::wifi);
    static std::shared_ptr<SettableReachabilityMonitor> latest();

    Connection connection() const override;
    void setConnection(Connection connection);
    /// When true, `startNotifier()` fails (a monitor that cannot watch).
    void setStartFails(bool fails);

    explicit SettableReachabilityMonitor(Connection initial);

protected:
    bool startWatching() override;
    void stopWatching() override {}

private:
    mutable std::mutex stateMutex_;
    Connection connection_;
    bool startFails_ = false;
};

} // namespace kestrevane::platform
