/*
 * Forwards to the network service's own test hooks. The reset and the session check act on the
 * service passed in, while the profiling root and time-outs go through static setters with no
 * service named.
 */
#include "testing/network/NetworkServiceTestAccess.h"

#include "KestrevaneSDK/network/NetworkService.h"

namespace kestrevane {

void NetworkServiceTestAccess::reset(NetworkService& service) { service.reset(); }

void NetworkServiceTestAccess::setProfilingRoot(std::optional<std::string> root) {
    NetworkService::setProfilingRoot(std::move(root));
}

void NetworkServiceTestAccess::setWebViewRequestTimeout(std::optional<double> seconds) {
    NetworkService::setWebViewRequestTimeout(seconds);
}

void NetworkServiceTestAccess::setRequestTimeout(std::optional<double> seconds) {
    NetworkService::setRequestTimeout(seconds);
}

std::optional<double> NetworkServiceTestAccess::sessionWaitCheckDue(NetworkService& service) {
    // Holds the service's own mutex while the due time is copied out.
    MutexLock lock(service.mutex_);
    return service.sessionWaitCheckDue_;
}

} // namespace kestrevane
