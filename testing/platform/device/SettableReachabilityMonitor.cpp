/*
 * Keeps a connection value that tests change, and reports it when watching starts and at each
 * later change. An installed factory supplies these monitors, and a weak reference to the newest
 * lets a test reach it without keeping it alive.
 */
#include "testing/platform/device/SettableReachabilityMonitor.h"

namespace kestrevane::platform {

namespace {
std::mutex& latestMutex() {
    static std::mutex mutex;
    return mutex;
}
std::weak_ptr<SettableReachabilityMonitor>& latestMonitor() {
    static std::weak_ptr<SettableReachabilityMonitor> monitor;
    return monitor;
}
} // namespace

std::shared_ptr<SettableReachabilityMonitor> SettableReachabilityMonitor::create(Connection initial) {
    return std::make_shared<SettableReachabilityMonitor>(initial);
}

SettableReachabilityMonitor::SettableReachabilityMonitor(Connection initial) : connection_(initial) {}

void SettableReachabilityMonitor::installAsFactory(Connection initial) {
    ReachabilityMonitor::setFactory([initial]() -> std::shared_ptr<ReachabilityMonitor> {
        auto monitor = create(initial);
        std::lock_guard lock(latestMutex());
        // Only monitors made by the factory are noted here; one from a direct create() call
        // doesn't become latest().
        latestMonitor() = monitor;
        return monitor;
    });
}

std::shared_ptr<SettableReachabilityMonitor> SettableReachabilityMonitor::latest() {
    std::lock_guard lock(latestMutex());
    // Null before the factory has made a monitor and once the newest has gone, even if an older
    // one is still alive.
    return latestMonitor().lock();
}

ReachabilityMonitor::Connection SettableReachabilityMonitor::connection() const {
    std::lock_guard lock(stateMutex_);
    return connection_;
}

void SettableReachabilityMonitor::setConnection(Connection connection) {
    // Held across the report so concurrent changes are reported in the order they were made.
    std::lock_guard lock(stateMutex_);
    connection_ = connection;
    report(connection);
}

void SettableReachabilityMonitor::setStartFails(bool fails) {
    std::lock_guard lock(stateMutex_);
    startFails_ = fails;
}

bool SettableReachabilityMonitor::startWatching() {
    Connection now;
    {
        std::lock_guard lock(stateMutex_);
        // A failed start reports nothing; the caller only gets false.
        if (startFails_) return false;
        now = connection_;
    }
    // The lock is released by now, so code run by this report can call connection() without
    // locking the non-recursive mutex twice.
    report(now);
    return true;
}

} // namespace kestrevane::platform
