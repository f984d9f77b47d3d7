#pragma once
// Why a request (or work built on one) failed: one value from the place the answer is handled
// to every failure the host hears of.
//
// - `kind`: the failure kinds, in declaration order: editor (with a reason), serviceKey,
//   settings, task, once, file, game, cancelled (work stopped before it could answer, as
//   when every game download is cancelled).
// - `statusCode`: the HTTP status of the answer that failed it, when the server answered.
// - `transportError`: the transport's failure (time-out, TLS, DNS, refused or dropped
//   connection …) when no usable answer arrived.
// A failure built on another one (a game whose download failed, a list whose request failed)
// keeps that one's status or transport failure unchanged (`withCauseOf`).
//
// Two errors are equal when their kinds are (and, for `editor`, their reasons): the status and
// the transport failure say why, not what failed, so `error == NetworkError::task()` holds for
// every failed request; read them from their fields.
//
// `description(error)` is the text form of the kind the session roads pass on: the case name
// for the cases without payload ("serviceKey", "settings", "task" …) and
// `editor(reason: "…")` for the editor case. The texts the host receives in failure events and
// notifications are each road's own fixed text and never carry the cause; `cause()` says what
// the server or the transport said, for log lines.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/net/URLError.h"

namespace kestrevane {

struct NetworkError {
    enum class Kind { editor, serviceKey, settings, task, once, file, game, cancelled };

    Kind kind = Kind::task;
    /// Set for `editor` only.
    std::string reason;
    /// The status of the HTTP answer that failed the request (0: an answer without one).
    std::optional<int> statusCode;
    /// The transport's failure when no usable answer arrived.
    std::optional<platform::URLError> transportError;

    /// The error of `kind` with no reason, status or transport failure.
    static NetworkError of(Kind kind) { return {kind, {}, {}, {}}; }
    static NetworkError editor(std::string reason) { return {Kind::editor, std::move(reason), {}, {}}; }
    static NetworkError serviceKey() { return of(Kind::serviceKey); }
    static NetworkError settings() { return of(Kind::settings); }
    static NetworkError task() { return of(Kind::task); }
    static NetworkError once() { return of(Kind::once); }
    static NetworkError file() { return of(Kind::file); }
    static NetworkError game() { return of(Kind::game); }
    static NetworkError cancelled() { return of(Kind::cancelled); }
    /// `task` for an HTTP answer with `status`.
    static NetworkError httpStatus(int status) { return task().withStatus(status); }
    /// `task` for a request that got no usable answer.
    static NetworkError transport(platform::URLError error) { return task().withTransportError(std::move(error)); }

    NetworkError withStatus(int status) const;
    NetworkError withTransportError(platform::URLError error) const;
    /// This kind with the status and transport failure of `other`.
    NetworkError withCauseOf(const NetworkError& other) const;

    /// What the server or the transport said (for log lines), or nothing when neither did:
    /// "HTTP status 404",
    /// or the transport failure's kind ("TLS error", "DNS error", "connection failed",
    /// "connection lost", "time-out", "no connection", "cancelled", "transport error"), ": "
    /// and its description ("time-out: The request timed out."), the description left out
    /// when it says no more than the kind ("cancelled").
    std::optional<std::string> cause() const;

    /// Same kind and, for `editor`, same reason (see above).
    bool operator==(const NetworkError& other) const;
};

/// The text form (see above).
std::string description(const NetworkError& error);
/// The error whose text form is `text` for the cases without payload; `task` for any other
/// text (including none).
NetworkError networkErrorFromDescription(const std::optional<std::string>& text);

/// What every queued request's completion receives: the answer's bytes (the buffer the
/// request log's "AppendResponse" carried, not a copy) or the failure.
using NetworkResult = Result<SharedData, NetworkError>;

} // namespace kestrevane
