#pragma once
// Why an editor download failed.
#include <optional>

#include "KestrevaneSDK/platform/net/URLError.h"

namespace kestrevane {

/// Why an editor download failed.
struct EditorError {
    enum class Kind {
        /// The server answered with a status outside 200 … 299 (or not over HTTP).
        downloadError,
        /// The transfer failed or was cancelled (`urlError`).
        transport,
    };
    Kind kind = Kind::downloadError;
    std::optional<platform::URLError> urlError;
    /// The answer's HTTP status, when one arrived.
    std::optional<int> statusCode;

    friend bool operator==(const EditorError&, const EditorError&) = default;
};

} // namespace kestrevane
