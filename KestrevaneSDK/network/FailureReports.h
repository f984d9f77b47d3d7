#pragma once
// The failure reports of the network client and its request-log gate.
//
// Each report runs on the caller's thread, in this order: the host event (the entry object's
// `failureEvent`) is queued on the main queue, the notification is posted at once with its
// user info, and the log record (when asked for and the gate lets it through) is written at
// once. So observers on the raising thread see the notification first, and two reports raised
// one after the other reach the host in that order, before any completion queued afterwards.
#include <string>

#include "KestrevaneSDK/core/KSVLogLevel.h"
#include "KestrevaneSDK/network/NetworkError.h"

namespace kestrevane {

struct FailureReports {
    FailureReports() = delete;

    /// The leading text of every request failure's event and notification.
    static constexpr const char* requestFailureMessage = "Failed to execute request.";

    /// Event `requestFailure(message, status)`, notification "RequestFailure" {"message",
    /// "statusCode"} and error record `logText` (level network), where the status is the
    /// error's (0 without one) and the message is "Failed to execute request." followed by the
    /// error's cause ("Failed to execute request. (HTTP status 404)").
    static void requestFailure(const NetworkError& error, const std::string& logText, const std::string& function,
                               int line);
    /// Event `sessionFailure(message)`, notification "SessionFailure" {"message"}, and an
    /// error record `message` when `function` is not empty.
    static void sessionFailure(const std::string& message, const std::string& function = {}, int line = 0);
    /// Event `networkFailure(message)`, notification "NetworkFailure" {"message"}.
    static void networkFailure(const std::string& message);
};

/// True when a record of `level` would reach the logger now (logging on, and the logger's
/// levels hold `all` or `level`). Lets callers skip building costly texts.
bool isLogLevelEnabled(KSVLogLevel level);

} // namespace kestrevane
