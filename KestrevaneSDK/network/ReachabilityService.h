#pragma once
// The process-wide reachability monitoring.
//
// `startMonitoring()` (re)creates the monitor for the zero IPv4 address and keeps it,
// replacing any earlier one. Each change is logged (level network) and announced through the
// default notification centre with the monitor as the object and no user info: "Reachable"
// (logged "Reachable via WiFi" / "Reachable via Cellular"), always posted on the main queue,
// and "Not Reachable" (logged "Not reachable"), posted on the queue the monitor reports on.
// When the monitor cannot notify, an error record "Not reachable" is written and nothing is
// posted; the monitor is still kept for `isOnline`. When no monitor can be created at all,
// the same error record is written and the service stays without a monitor.
//
// `isOnline()` reads the monitor's current state: true only when a monitor exists and reports
// Wi-Fi or cellular. Before monitoring starts the device counts as offline. Thread-safe.
#include <memory>

#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "KestrevaneSDK/util/Mutex.h"

namespace kestrevane {

class ReachabilityService {
public:
    static ReachabilityService& shared();

    void startMonitoring();
    /// The current monitor; null until monitoring starts.
    std::shared_ptr<platform::ReachabilityMonitor> reachability() const;
    bool isOnline() const;
    /// Stops and forgets the monitor: the device counts as offline until monitoring starts
    /// again.
    void stopMonitoring();

    static constexpr const char* reachableNotification = "Reachable";
    static constexpr const char* notReachableNotification = "Not Reachable";

private:
    mutable Mutex mutex_;
    std::shared_ptr<platform::ReachabilityMonitor> reachability_ KSV_GUARDED_BY(mutex_);
};

} // namespace kestrevane
