#pragma once
// The session and user a session-closing request (or a reading-statistics update made while a
// session exists) speaks for, fixed when it entered the queue, so that a later settings change
// cannot make it close another session or hand its rows to another one.
#include <optional>
#include <string>

namespace kestrevane {

struct ClosingIdentity {
    /// Sent as "Auth-Session-Id"; absent sends no header.
    std::optional<std::string> sessionID;
    /// Already percent-encoded for "X-User-id"; absent sends no header.
    std::optional<std::string> userID;

    bool operator==(const ClosingIdentity&) const = default;
};

} // namespace kestrevane
