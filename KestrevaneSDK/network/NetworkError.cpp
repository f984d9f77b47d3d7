/*
 * Builds failure values and turns them into text. The with… methods return changed copies and keep
 * the kind, so an error can gain a status or another error's cause without altering the original.
 * Two texts come out of it: description names the kind and can be read back by
 * networkErrorFromDescription, while cause says what the server or the transport reported.
 */
#include "KestrevaneSDK/network/NetworkError.h"

#include <utility>

namespace kestrevane {

namespace {

const char* transportKind(platform::URLError::Code code) {
    using Code = platform::URLError::Code;
    switch (code) {
    case Code::secureConnectionFailed:
    case Code::serverCertificateHasBadDate:
    case Code::serverCertificateUntrusted:
    case Code::serverCertificateHasUnknownRoot:
    case Code::serverCertificateNotYetValid:
    case Code::clientCertificateRejected:
    case Code::clientCertificateRequired:
        return "TLS error";
    case Code::cannotFindHost:
    case Code::dnsLookupFailed:
        return "DNS error";
    case Code::cannotConnectToHost:
        return "connection failed";
    case Code::networkConnectionLost:
        return "connection lost";
    case Code::timedOut:
        return "time-out";
    case Code::notConnectedToInternet:
        return "no connection";
    case Code::cancelled:
        return "cancelled";
    // A code without its own case still gets a text, so cause() has a kind to show for any
    // transport failure.
    default:
        return "transport error";
    }
}

} // namespace

NetworkError NetworkError::withStatus(int status) const {
    NetworkError error = *this;
    error.statusCode = status;
    return error;
}

NetworkError NetworkError::withTransportError(platform::URLError transport) const {
    NetworkError error = *this;
    error.transportError = std::move(transport);
    return error;
}

NetworkError NetworkError::withCauseOf(const NetworkError& other) const {
    NetworkError error = *this;
    // Both fields are overwritten even when `other` has nothing in them, so a status this error
    // held before is lost.
    error.statusCode = other.statusCode;
    error.transportError = other.transportError;
    return error;
}

bool NetworkError::operator==(const NetworkError& other) const {
    // A task error with status 404 equals one with a time-out, but two editor errors with
    // different reasons differ.
    return kind == other.kind && (kind != Kind::editor || reason == other.reason);
}

std::optional<std::string> NetworkError::cause() const {
    // The transport failure wins when both are set: status 500 with a time-out gives a text
    // starting with "time-out".
    if (transportError) {
        const std::string kind = transportKind(transportError->code);
        // A description that says no more than the kind ("cancelled") is not repeated.
        if (transportError->description.empty() || transportError->description == kind) return kind;
        return kind + ": " + transportError->description;
    }
    if (statusCode) return "HTTP status " + std::to_string(*statusCode);
    return std::nullopt;
}

std::string description(const NetworkError& error) {
    switch (error.kind) {
    case NetworkError::Kind::editor: return "editor(reason: \"" + error.reason + "\")";
    case NetworkError::Kind::serviceKey: return "serviceKey";
    case NetworkError::Kind::settings: return "settings";
    case NetworkError::Kind::task: return "task";
    case NetworkError::Kind::once: return "once";
    case NetworkError::Kind::file: return "file";
    case NetworkError::Kind::game: return "game";
    case NetworkError::Kind::cancelled: return "cancelled";
    }
    return "task";
}

NetworkError networkErrorFromDescription(const std::optional<std::string>& text) {
    if (!text) return NetworkError::task();
    // The editor kind is left out because its text carries a reason; such a text falls through to
    // `task` and the reason is dropped. A new kind without payload needs an entry here as well as
    // in description().
    for (auto kind : {NetworkError::Kind::serviceKey, NetworkError::Kind::settings, NetworkError::Kind::task,
                      NetworkError::Kind::once, NetworkError::Kind::file, NetworkError::Kind::game,
                      NetworkError::Kind::cancelled}) {
        // Comparing with description() itself keeps the two directions in step when a text
        // changes.
        const auto candidate = NetworkError::of(kind);
        if (description(candidate) == *text) return candidate;
    }
    return NetworkError::task();
}

} // namespace kestrevane
