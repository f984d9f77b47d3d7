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

    /// The text of every request failure's event and notification.
    static constexpr const char* requestFailureMessage = "Failed to execute request.";

    /// Event `requestFailure("Failed to execute request.", status)`, notification
    /// "RequestFailure" {"message": "Failed to execute request.", "statusCode": status} and
    /// error record `logText` (level network), where the status is the error's (0 without one).
    static void requestFailure(const NetworkError& error, const std::string& logText, const std::string& function,
                               int line);
    /// The log text of a failed answer: "Failed to execute request. Stats code: <status>".
    static std::string statusLogText(int status);
    /// The log text of a request that got no usable answer: "Failed to execute request. Stats
    /// code: 0 (<the transport's failure>)", e.g. "… Stats code: 0 (time-out: The request timed
    /// out.)".
    static std::string transportLogText(const NetworkError& error);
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
