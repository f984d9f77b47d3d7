#pragma once
// The failure kinds of the network client, in declaration order: editor (with a reason),
// serviceKey, settings, task, once, file, game, cancelled (work stopped before it could
// answer, as when every game download is cancelled).
//
// `description(error)` is the text form the session roads pass on: the case name for the
// cases without payload ("serviceKey", "settings", "task" …) and `editor(reason: "…")` for
// the editor case.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

struct NetworkError {
    enum class Kind { editor, serviceKey, settings, task, once, file, game, cancelled };

    Kind kind = Kind::task;
    /// Set for `editor` only.
    std::string reason;

    static NetworkError editor(std::string reason) { return {Kind::editor, std::move(reason)}; }
    static NetworkError serviceKey() { return {Kind::serviceKey, {}}; }
    static NetworkError settings() { return {Kind::settings, {}}; }
    static NetworkError task() { return {Kind::task, {}}; }
    static NetworkError once() { return {Kind::once, {}}; }
    static NetworkError file() { return {Kind::file, {}}; }
    static NetworkError game() { return {Kind::game, {}}; }
    static NetworkError cancelled() { return {Kind::cancelled, {}}; }

    bool operator==(const NetworkError&) const = default;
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
