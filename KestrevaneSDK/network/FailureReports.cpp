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
    const std::string message = withCause(requestFailureMessage, error);
    platform::MainQueue::shared().async([message, statusCode] {
        auto handler = Kestrevane::shared().failureEvent;
        if (handler) handler(KSVEvent::Failure::requestFailure(message, statusCode));
    });
    platform::NotificationCenter::defaultCenter().post(NotificationNames::RequestFailure,
                                                       {{"message", message}, {"statusCode", statusCode}});
    logError(KSVLogLevel::network, logText, function, line);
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
    if (!entry.isLoggingEnabled.load()) return false;
    auto logger = entry.logger();
    if (!logger) return false;
    auto levels = logger->level();
    return std::find(levels.begin(), levels.end(), KSVLogLevel::all) != levels.end() ||
           std::find(levels.begin(), levels.end(), level) != levels.end();
}

} // namespace kestrevane
