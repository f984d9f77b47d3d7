/*
 * Keeps one monitor behind a mutex and turns its callbacks into log records and notifications.
 * Starting swaps a new monitor in, stops the old one, installs both callbacks and only then starts
 * the notifier; stopping takes the monitor out and stops it. The lock covers just the pointer swap
 * or copy, so calls on the monitor run outside it, on a shared_ptr that keeps the object alive.
 */
#include "KestrevaneSDK/network/ReachabilityService.h"

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

namespace {

constexpr const char* kStartMonitoringFunction = "startMonitoring()";

} // namespace

ReachabilityService& ReachabilityService::shared() {
    // Allocated once and never deleted, so the reference stays usable even while other statics are
    // destroyed at exit.
    static ReachabilityService* service = new ReachabilityService();
    return *service;
}

void ReachabilityService::startMonitoring() {
    auto monitor = platform::ReachabilityMonitor::forZeroAddress();
    std::shared_ptr<platform::ReachabilityMonitor> previous;
    {
        MutexLock lock(mutex_);
        previous = std::move(reachability_);
        // A null monitor is stored too, so a failed creation also drops the earlier one.
        reachability_ = monitor;
    }
    if (previous) previous->stopNotifier();
    if (!monitor) {
        logError(KSVLogLevel::network, "Not reachable", kStartMonitoringFunction, __LINE__);
        return;
    }
    monitor->setWhenReachable([](platform::ReachabilityMonitor& reached) {
        // The queued block holds only a weak reference: if the monitor is gone before the main
        // queue runs, nothing is logged or posted.
        std::weak_ptr<platform::ReachabilityMonitor> weak = reached.shared_from_this();
        platform::MainQueue::shared().async([weak] {
            auto monitor = weak.lock();
            if (!monitor) return;
            bool wifi = monitor->connection() == platform::ReachabilityMonitor::Connection::wifi;
            logMessage(KSVLogLevel::network, wifi ? "Reachable via WiFi" : "Reachable via Cellular", kStartMonitoringFunction,
                       __LINE__);
            platform::NotificationCenter::defaultCenter().post(reachableNotification, {}, monitor.get());
        });
    });
    monitor->setWhenUnreachable([](platform::ReachabilityMonitor& lost) {
        logMessage(KSVLogLevel::network, "Not reachable", kStartMonitoringFunction, __LINE__);
        platform::NotificationCenter::defaultCenter().post(notReachableNotification, {}, &lost);
    });
    if (!monitor->startNotifier()) logError(KSVLogLevel::network, "Not reachable", kStartMonitoringFunction, __LINE__);
}

std::shared_ptr<platform::ReachabilityMonitor> ReachabilityService::reachability() const {
    MutexLock lock(mutex_);
    return reachability_;
}

bool ReachabilityService::isOnline() const {
    // The local copy keeps the monitor alive if another thread stops monitoring during the check.
    auto monitor = reachability();
    if (!monitor) return false;
    auto connection = monitor->connection();
    return connection == platform::ReachabilityMonitor::Connection::wifi ||
           connection == platform::ReachabilityMonitor::Connection::cellular;
}

void ReachabilityService::stopMonitoring() {
    std::shared_ptr<platform::ReachabilityMonitor> previous;
    {
        MutexLock lock(mutex_);
        previous = std::move(reachability_);
    }
    if (previous) previous->stopNotifier();
}

} // namespace kestrevane
