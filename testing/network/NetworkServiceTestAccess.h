#pragma once
// Reaches the network client's state that only tests reset or redirect.
#include <optional>
#include <string>

namespace kestrevane {

class NetworkService;

struct NetworkServiceTestAccess {
    /// Back to the state of a new client: no keys, settings or session, an empty queue; work
    /// scheduled before is ignored. Keeps the CA bundle.
    static void reset(NetworkService& service);
    /// Sends timing reports to `root` (e.g. a local backend, with its trailing "/") instead of
    /// the fixed roots; nullopt restores them.
    static void setProfilingRoot(std::optional<std::string> root);
    /// Idle time-out of page requests in seconds; nullopt restores 30.
    static void setWebViewRequestTimeout(std::optional<double> seconds);
    /// Idle time-out of queued requests in seconds; nullopt restores 30.
    static void setRequestTimeout(std::optional<double> seconds);
    /// When the check of the requests waiting for a session is due (uptime), if one is scheduled.
    static std::optional<double> sessionWaitCheckDue(NetworkService& service);
};

} // namespace kestrevane
