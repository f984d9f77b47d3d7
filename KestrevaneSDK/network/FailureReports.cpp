#include "KestrevaneSDK/network/FailureReports.h"

#include <algorithm>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

void FailureReports::requestFailure(int statusCode, const std::string& logText, const std::string& function,
                                    int line) {
    platform::MainQueue::shared().async([statusCode] {
        auto handler = Kestrevane::shared().failureEvent;
        if (handler) handler(KSVEvent::Failure::requestFailure(requestFailureMessage, statusCode));
    });
    platform::NotificationCenter::defaultCenter().post(
        NotificationNames::RequestFailure,
        {{"message", std::string(requestFailureMessage)}, {"statusCode", statusCode}});
    logError(KSVLogLevel::network, logText, function, line);
}

void FailureReports::sessionFailure(const std::string& message, const std::string& function, int line) {
    reportFailure(message, FailureKind::sessionFailure, NotificationNames::SessionFailure);
    if (!function.empty()) logError(KSVLogLevel::network, message, function, line);
}

void FailureReports::networkFailure(const std::string& message) {
    reportFailure(message, FailureKind::networkFailure, NotificationNames::NetworkFailure);
}

std::string FailureReports::withCause(const std::string& message, const std::optional<std::string>& cause) {
    if (!cause || cause->empty()) return message;
    if (!message.empty() && message.back() == '.') return message + " (" + *cause + ")";
    return message + ": " + *cause;
}

std::string FailureReports::transportCause(const platform::URLError& error) {
    using Code = platform::URLError::Code;
    const char* kind = "transport error";
    switch (error.code) {
    case Code::secureConnectionFailed:
    case Code::serverCertificateHasBadDate:
    case Code::serverCertificateUntrusted:
    case Code::serverCertificateHasUnknownRoot:
    case Code::serverCertificateNotYetValid:
    case Code::clientCertificateRejected:
    case Code::clientCertificateRequired:
        kind = "TLS error";
        break;
    case Code::cannotFindHost:
    case Code::dnsLookupFailed:
        kind = "DNS error";
        break;
    case Code::cannotConnectToHost:
        kind = "connection failed";
        break;
    case Code::timedOut:
        kind = "time-out";
        break;
    case Code::notConnectedToInternet:
        kind = "no connection";
        break;
    default:
        break;
    }
    return std::string(kind) + ": " + error.description;
}

std::string FailureReports::statusCause(int status) { return "HTTP status " + std::to_string(status); }

bool isLogLevelEnabled(KSVLogLevel level) {
    Kestrevane& entry = Kestrevane::shared();
    if (!entry.isLoggingEnabled.load()) return false;
    auto logger = entry.logger();
    if (!logger) return false;
    auto levels = logger->level();
    return std::find(levels.begin(), levels.end(), KSVLogLevel::all) != levels.end() ||
           std::find(levels.begin(), levels.end(), level) != levels.end();
}

} // namespace kestrevane
