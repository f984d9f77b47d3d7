/*
 * Turns a failure into a host event, a notification and, where wanted, a log record. A request
 * failure is raised here step by step because it also carries a status, while session and network
 * failures hand their message to reportFailure. The log gate at the end stands apart and only
 * reads the entry object's logging state.
 */
#include "KestrevaneSDK/network/FailureReports.h"

#include <algorithm>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

void FailureReports::requestFailure(const NetworkError& error, const std::string& logText, const std::string& function,
                                    int line) {
    const int statusCode = error.statusCode.value_or(0);
    // Only the number is captured, so the queued block does not depend on the caller's error,
    // which may be gone when it runs.
    platform::MainQueue::shared().async([statusCode] {
        // Read when the block runs, so a handler replaced after the failure was raised is the one
        // called.
        auto handler = Kestrevane::shared().failureEvent;
        if (handler) handler(KSVEvent::Failure::requestFailure(requestFailureMessage, statusCode));
    });
    platform::NotificationCenter::defaultCenter().post(
        NotificationNames::RequestFailure, {{"message", std::string(requestFailureMessage)}, {"statusCode", statusCode}});
    logError(KSVLogLevel::network, logText, function, line);
}

std::string FailureReports::statusLogText(int status) {
    return "Failed to execute request. Stats code: " + std::to_string(status);
}

std::string FailureReports::transportLogText(const NetworkError& error) {
    const auto cause = error.cause();
    return statusLogText(0) + (cause ? " (" + *cause + ")" : std::string());
}

void FailureReports::sessionFailure(const std::string& message, const std::string& function, int line) {
    reportFailure(message, FailureKind::sessionFailure, NotificationNames::SessionFailure);
    if (!function.empty()) logError(KSVLogLevel::network, message, function, line);
}

void FailureReports::networkFailure(const std::string& message) {
    reportFailure(message, FailureKind::networkFailure, NotificationNames::NetworkFailure);
}

bool isLogLevelEnabled(KSVLogLevel level) {
    Kestrevane& entry = Kestrevane::shared();
    // Tested first, so with logging off the logger is not even asked for.
    if (!entry.isLoggingEnabled.load()) return false;
    auto logger = entry.logger();
    if (!logger) return false;
    auto levels = logger->level();
    // An empty list of levels lets nothing through, and `all` lets any level through.
    return std::find(levels.begin(), levels.end(), KSVLogLevel::all) != levels.end() ||
           std::find(levels.begin(), levels.end(), level) != levels.end();
}

} // namespace kestrevane
