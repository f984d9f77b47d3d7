#pragma once
// The settings a URL session is made with; copied when the session is made.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane::platform {

struct URLSessionConfiguration {
    /// The default configuration (the platform's `.default`).
    static URLSessionConfiguration defaultConfiguration() { return {}; }

    /// Idle time-out in seconds: a task fails with `timedOut` when no byte moves for this
    /// long (connecting included). A request's own `timeoutInterval` applies when shorter.
    double timeoutIntervalForRequest = 60;
    /// Upper bound in seconds for a whole transfer.
    double timeoutIntervalForResource = 7 * 24 * 3600;
    /// Sent with every request that does not set the same field itself.
    HTTPHeaders httpAdditionalHeaders;
    /// Connections opened at most at once to one host.
    int httpMaximumConnectionsPerHost = 6;
    /// A PEM file of trust anchors used instead of the system's (tests inject their own CA).
    std::optional<std::string> caBundlePath;
};

} // namespace kestrevane::platform
