#pragma once
// The failure reports of the network client and its request-log gate.
//
// Each report runs on the caller's thread, in this order: the host event (the entry object's
// `failureEvent`) is queued on the main queue, the notification is posted at once with its
// user info, and the log record (when asked for and the gate lets it through) is written at
// once. So observers on the raising thread see the notification first, and two reports raised
// one after the other reach the host in that order, before any completion queued afterwards.
#include <optional>
#include <string>

#include "KestrevaneSDK/core/KSVLogLevel.h"
#include "KestrevaneSDK/platform/net/URLError.h"

namespace kestrevane {

struct FailureReports {
    FailureReports() = delete;

    /// The event and notification text of every request failure.
    static constexpr const char* requestFailureMessage = "Failed to execute request.";

    /// Event `requestFailure("Failed to execute request.", status)`, notification
    /// "RequestFailure" {"message", "statusCode"}, error record `logText` (level network).
    static void requestFailure(int statusCode, const std::string& logText, const std::string& function, int line);
    /// Event `sessionFailure(message)`, notification "SessionFailure" {"message"}, and an
    /// error record `message` when `function` is not empty.
    static void sessionFailure(const std::string& message, const std::string& function = {}, int line = 0);
    /// Event `networkFailure(message)`, notification "NetworkFailure" {"message"}.
    static void networkFailure(const std::string& message);

    /// `message` followed by `cause` when there is one: "Open session failure: <cause>", and
    /// "<sentence>. (<cause>)" for a message that ends with a full stop.
    static std::string withCause(const std::string& message, const std::optional<std::string>& cause);
    /// The cause of a transport failure: its kind ("TLS error", "DNS error", "connection
    /// failed", "time-out", "no connection", "transport error"), ": " and its description.
    static std::string transportCause(const platform::URLError& error);
    /// "HTTP status <status>".
    static std::string statusCause(int status);
};

/// True when a record of `level` would reach the logger now (logging on, and the logger's
/// levels hold `all` or `level`). Lets callers skip building costly texts.
bool isLogLevelEnabled(KSVLogLevel level);

} // namespace kestrevane
