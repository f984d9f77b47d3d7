#pragma once
// File URLs and the local paths they name.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane::platform {

/// The local path of a "file" URL with no host or "localhost" (percent-escapes decoded);
/// none for any other URL.
std::optional<std::string> localPathOfFileURL(const URL& url);

/// True when `path` is `folderOrFile` itself or lies inside it (after resolving "." and "..").
bool pathIsWithin(const std::string& path, const std::string& folderOrFile);

} // namespace kestrevane::platform
