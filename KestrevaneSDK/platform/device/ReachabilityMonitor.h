#pragma once
// A network reachability monitor: whether the default route (the zero address, over all
// interfaces) can carry traffic now, and callbacks when that changes.
//
// Contract:
// - `connection()` reads the current state each time it is called (any thread).
// - After `startNotifier()` succeeded, the monitor reports its state once at once and then every
//   change of connection kind: `whenReachable` when the new kind is wifi or cellular,
//   `whenUnreachable` when it is unavailable. Both are called on the main queue, with the
//   monitor, in the order the changes happened; none is called after `stopNotifier()` or once
//   the last shared_ptr to the monitor is gone. A monitor must be held by std::shared_ptr.
// - `startNotifier()` returns false when the monitor cannot watch; the callbacks then never run,
//   while `connection()` still answers.
// - Wired and other non-cellular links count as wifi (the kinds are unavailable/wifi/cellular).
//
// Closure properties are `whenReachable`/`whenUnreachable` with setters `setWhenReachable`/
// `setWhenUnreachable`.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrevane::platform {

class ReachabilityMonitor : public std::enable_shared_from_this<ReachabilityMonitor> {
public:
    enum class Connection { unavailable, wifi, cellular };
    using Callback = std::function<void(ReachabilityMonitor&)>;
    using Factory = std::function<std::shared_ptr<ReachabilityMonitor>()>;

    /// A new monitor for the zero IPv4 address: the real Linux monitor, or what the factory
    /// installed with `setFactory` makes. nullptr when none can be created.
    static std::shared_ptr<ReachabilityMonitor> forZeroAddress();
    /// Replaces what `forZeroAddress()` creates (a host that knows its connectivity better than
    /// the routing table installs its own monitor here); an empty factory restores the real one.
    static void setFactory(Factory factory);

    virtual ~ReachabilityMonitor() = default;
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

    virtual Connection connection() const = 0;
    bool isReachable() const { return connection() != Connection::unavailable; }

    void setWhenReachable(Callback callback);
    void setWhenUnreachable(Callback callback);
    Callback whenReachable() const;
    Callback whenUnreachable() const;

    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const;

protected:
    ReachabilityMonitor() = default;
    /// Begins watching; must `report` the current state once before returning true.
    virtual bool startWatching() = 0;
    virtual void stopWatching() = 0;
    /// What a subclass observed; queues the matching callback when it differs from the last
    /// reported kind (always for the first report after start).
    void report(Connection connection);

private:
    void deliver(Connection connection, std::uint64_t generation);

    mutable std::mutex mutex_;
    Callback whenReachable_;
    Callback whenUnreachable_;
    bool notifying_ = false;
    std::uint64_t generation_ = 0;
    std::optional<Connection> lastReported_;
};

const char* rawValue(ReachabilityMonitor::Connection connection);

} // namespace kestrevane::platform
