#pragma once
// What a server showed on a new TLS connection, and whether the session trusts it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/net/Certificate.h"

namespace kestrevane::platform {

struct ServerTrust {
    /// The host the connection was made to (an IPv6 address without brackets).
    std::string host;
    int port = 0;
    /// The certificates in the order the server sent them; the leaf comes first.
    std::vector<Certificate> certificates;
    /// True when the chain leads to one of the session's trust anchors, every certificate is
    /// within its validity period and the leaf names `host`.
    bool isTrusted = false;
    /// Why the evaluation failed; "" when trusted.
    std::string evaluationFailure;

    /// The certificate at `index` (0 is the leaf); nullopt past the end.
    std::optional<Certificate> certificate(std::size_t index) const {
        if (index >= certificates.size()) return std::nullopt;
        return certificates[index];
    }
    std::size_t certificateCount() const { return certificates.size(); }
    /// The evaluation result (the same every time it is asked).
    bool evaluate() const { return isTrusted; }

    friend bool operator==(const ServerTrust&, const ServerTrust&) = default;
};

} // namespace kestrevane::platform
