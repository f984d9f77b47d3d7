/*
 * Works out the current kind of network connection from the kernel's routing tables and interface
 * list, and repeats this on a serial queue while watching. An interface counts when it is up, has
 * a usable address and, if the tables can be read, carries a default route. Each poll schedules
 * the next one. A generation number shared by start, stop and the pending polls decides which
 * chain of polls may go on.
 */
#include "KestrevaneSDK/platform/device/LinuxReachabilityMonitor.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane::platform {

namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

// Interfaces that carry a default route, from the kernel's routing tables.
std::optional<std::set<std::string>> defaultRouteInterfaces() {
    std::set<std::string> interfaces;
    bool readAny = false;
    std::ifstream ipv4("/proc/net/route");
    if (ipv4) {
        readAny = true;
        std::string line;
        std::getline(ipv4, line);  // header
        while (std::getline(ipv4, line)) {
            std::istringstream fields(line);
            std::string name, destination, gateway, flagsText, refCount, use, metric, mask;
            // Lines with too few columns are skipped.
            if (!(fields >> name >> destination >> gateway >> flagsText >> refCount >> use >> metric >> mask))
                continue;
            // The flags column is hexadecimal: "0003" becomes 3, which has the up bit set and the
            // reject bit clear.
            unsigned flags = static_cast<unsigned>(std::strtoul(flagsText.c_str(), nullptr, 16));
            if (destination == "00000000" && mask == "00000000" && (flags & kRouteUp) &&
                !(flags & kRouteReject))
                interfaces.insert(name);
        }
    }
    std::ifstream ipv6("/proc/net/ipv6_route");
    if (ipv6) {
        readAny = true;
        std::string line;
        while (std::getline(ipv6, line)) {
            std::istringstream fields(line);
            std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flagsText, name;
            if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >>
                  use >> flagsText >> name))
                continue;
            unsigned flags = static_cast<unsigned>(std::strtoul(flagsText.c_str(), nullptr, 16));
            // An IPv6 address is written here as 32 hex digits without colons, and a prefix length
            // of "00" marks the default route.
            if (destination == std::string(32, '0') && prefix == "00" && name != "lo" &&
                (flags & kRouteUp) && !(flags & kRouteReject))
                interfaces.insert(name);
        }
    }
    // Nullopt means that no table could be opened, and the caller then skips the route filter. An
    // empty set means there is no default route, which rules out every interface.
    if (!readAny) return std::nullopt;
    return interfaces;
}

bool isCellularName(const std::string& name) {
    for (const char* prefix : {"wwan", "rmnet", "ccmni"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

} // namespace

std::shared_ptr<LinuxReachabilityMonitor> LinuxReachabilityMonitor::create(double pollInterval) {
    return std::make_shared<LinuxReachabilityMonitor>(
        pollInterval, DispatchQueue::create("com.kestrevane.platform.reachability",
                                            DispatchQueue::Attributes::serial, DispatchQueue::QoS::utility));
}

LinuxReachabilityMonitor::LinuxReachabilityMonitor(double pollInterval, std::shared_ptr<DispatchQueue> queue)
    : pollInterval_(pollInterval > 0 ? pollInterval : 2.0), queue_(std::move(queue)) {}

ReachabilityMonitor::Connection LinuxReachabilityMonitor::currentConnection() {
    auto routed = defaultRouteInterfaces();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return Connection::unavailable;
    Connection best = Connection::unavailable;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        // getifaddrs lists an interface once per address, and an entry may have no address at all.
        if (!item->ifa_name || !item->ifa_addr) continue;
        unsigned flags = item->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        int family = item->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if (family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
            // A link-local address exists without any router, so it says nothing about reaching
            // other networks.
            if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&address->sin6_addr)) continue;
        }
        std::string name = item->ifa_name;
        // Without readable routing tables, any usable interface counts.
        if (routed && !routed->count(name)) continue;
        Connection kind = isCellularName(name) ? Connection::cellular : Connection::wifi;
        // Wifi wins in either order: cellular followed by wifi becomes wifi, and wifi followed by
        // cellular stays. Any name without a cellular prefix counts as wifi, eth0 included.
        if (best == Connection::unavailable || kind == Connection::wifi) best = kind;
    }
    ::freeifaddrs(list);
    return best;
}

ReachabilityMonitor::Connection LinuxReachabilityMonitor::connection() const { return currentConnection(); }

bool LinuxReachabilityMonitor::startWatching() {
    report(currentConnection());
    // Raising the generation also retires a chain left from an earlier start. Start, stop and
    // start give 1, 2 and 3, so a poll still waiting with 1 ends without reporting.
    schedulePoll(++pollGeneration_);
    return true;
}

// A poll already queued is not removed; it finds a different generation when it fires and returns.
void LinuxReachabilityMonitor::stopWatching() { ++pollGeneration_; }

void LinuxReachabilityMonitor::schedulePoll(std::uint64_t generation) {
    // The weak pointer keeps a waiting poll from holding the monitor alive.
    std::weak_ptr<ReachabilityMonitor> weak = weak_from_this();
    queue_->asyncAfter(pollInterval_, [weak, generation] {
        auto self = std::static_pointer_cast<LinuxReachabilityMonitor>(weak.lock());
        if (!self || self->pollGeneration_ != generation) return;
        self->report(currentConnection());
        // Scheduled after the check has finished, so the interval runs between polls and they
        // cannot pile up.
        self->schedulePoll(generation);
    });
}

} // namespace kestrevane::platform
