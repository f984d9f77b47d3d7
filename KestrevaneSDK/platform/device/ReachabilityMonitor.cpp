/*
 * Turns what a subclass observes into callbacks on the main queue. A report passes a duplicate
 * filter, is stamped with the current generation and is posted; the delivery then checks that
 * stamp before it picks a callback. Every successful start and every effective stop changes the
 * generation, which voids deliveries still queued. One mutex guards the callbacks and this state,
 * and is released before subclass hooks or callbacks run.
 */
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"

#include "KestrevaneSDK/platform/device/LinuxReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

namespace {
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
ReachabilityMonitor::Factory& installedFactory() {
    static auto& factory = *new ReachabilityMonitor::Factory();
    return factory;
}
} // namespace

const char* rawValue(ReachabilityMonitor::Connection connection) {
    switch (connection) {
        case ReachabilityMonitor::Connection::unavailable: return "unavailable";
        case ReachabilityMonitor::Connection::wifi: return "wifi";
        case ReachabilityMonitor::Connection::cellular: return "cellular";
    }
    return "unavailable";
}

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::forZeroAddress() {
    Factory factory;
    {
        std::lock_guard lock(factoryMutex());
        // Copied out so that the factory runs without the lock and may itself call `setFactory`.
        factory = installedFactory();
    }
    if (factory) return factory();
    return LinuxReachabilityMonitor::create();
}

void ReachabilityMonitor::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}

void ReachabilityMonitor::setWhenReachable(Callback callback) {
    std::lock_guard lock(mutex_);
    whenReachable_ = std::move(callback);
}

void ReachabilityMonitor::setWhenUnreachable(Callback callback) {
    std::lock_guard lock(mutex_);
    whenUnreachable_ = std::move(callback);
}

ReachabilityMonitor::Callback ReachabilityMonitor::whenReachable() const {
    std::lock_guard lock(mutex_);
    return whenReachable_;
}

ReachabilityMonitor::Callback ReachabilityMonitor::whenUnreachable() const {
    std::lock_guard lock(mutex_);
    return whenUnreachable_;
}

bool ReachabilityMonitor::startNotifier() {
    {
        std::lock_guard lock(mutex_);
        if (notifying_) return true;
        notifying_ = true;
        ++generation_;
        // Forgets the kind of the previous run, so the first report after a restart passes the
        // filter even when nothing changed.
        lastReported_.reset();
    }
    // Called without the mutex, since the subclass reports its first state from here and `report`
    // locks it.
    if (startWatching()) return true;
    std::lock_guard lock(mutex_);
    notifying_ = false;
    // Voids a delivery that the failed start may already have queued.
    ++generation_;
    return false;
}

void ReachabilityMonitor::stopNotifier() {
    {
        std::lock_guard lock(mutex_);
        if (!notifying_) return;
        notifying_ = false;
        ++generation_;
    }
    stopWatching();
}

bool ReachabilityMonitor::isNotifying() const {
    std::lock_guard lock(mutex_);
    return notifying_;
}

void ReachabilityMonitor::report(Connection connection) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Reports of wifi, wifi, cellular queue two deliveries: the second wifi equals the last
        // one and ends here.
        if (!notifying_ || lastReported_ == connection) return;
        lastReported_ = connection;
        generation = generation_;
    }
    std::weak_ptr<ReachabilityMonitor> weak = weak_from_this();
    MainQueue::shared().async([weak, connection, generation] {
        if (auto self = weak.lock()) self->deliver(connection, generation);
    });
}

void ReachabilityMonitor::deliver(Connection connection, std::uint64_t generation) {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        // With a first start at generation 1, a stop makes it 2 and a restart 3; a delivery
        // stamped 1 is dropped although the monitor is notifying again.
        if (!notifying_ || generation != generation_) return;
        callback = connection == Connection::unavailable ? whenUnreachable_ : whenReachable_;
    }
    if (callback) callback(*this);
}

} // namespace kestrevane::platform
