#pragma once
// The frame a script message or navigation comes from or targets.
#include <optional>
#include <string>
#include <utility>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane::platform {

/// Where a document comes from: its scheme, host and port ("file", "", 0 for a local file; the
/// port is 0 where the URL names none). An opaque origin (a sandboxed frame's, a data:
/// document's) has no scheme: it is the origin of no page the library loads.
struct SecurityOrigin {
    std::string protocol;
    std::string host;
    int port = 0;

    friend bool operator==(const SecurityOrigin&, const SecurityOrigin&) = default;

    /// The origin of a document loaded from `url` (its scheme in lower case).
    static SecurityOrigin of(const URL& url);
};

struct FrameInfo {
    /// The main frame, nothing known of its document.
    FrameInfo() = default;
    /// `FrameInfo{false}` (or `{false}`): a sub-frame, nothing known of its document.
    FrameInfo(bool isMainFrame, std::optional<URL> documentURL = std::nullopt,
              std::optional<SecurityOrigin> securityOrigin = std::nullopt)
        : isMainFrame(isMainFrame), documentURL(std::move(documentURL)), securityOrigin(std::move(securityOrigin)) {}

    bool isMainFrame = true;
    /// The URL of the frame's document as it began (later history changes do not move it);
    /// none where the engine does not say.
    std::optional<URL> documentURL = std::nullopt;
    /// The origin of that document; none where the engine does not say.
    std::optional<SecurityOrigin> securityOrigin = std::nullopt;

    friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

} // namespace kestrevane::platform
