#pragma once
// The failures of the game downloads, and what a finished transfer hands over.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/net/URLError.h"

namespace kestrevane {

/// `download`: a resource transfer failed; `zip`: the archive address is no URL; `local`: a
/// downloaded file could not be kept on disk.
enum class GameError { download, zip, local };

/// Why a transfer failed: a transport error, or an answer whose status is not 2xx (or that
/// came without an HTTP status), or its body could not be written.
struct GameTransferError {
    std::optional<platform::URLError> urlError;
    std::optional<int> statusCode;
    /// A readable one-line description.
    std::string description;
};

/// What a transfer ends with: on success, the path of the file that holds the whole body.
template <class Value>
using ResultType = Result<Value, GameTransferError>;

} // namespace kestrevane
