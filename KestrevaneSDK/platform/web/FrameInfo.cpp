/*
 * Reduces a URL to the scheme, host and port by which origins are compared.
 */
#include "KestrevaneSDK/platform/web/FrameInfo.h"

#include <algorithm>
#include <cctype>

namespace kestrevane::platform {

SecurityOrigin SecurityOrigin::of(const URL& url) {
    std::string scheme = url.scheme().value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // Host and port are dropped, so a "localhost" file URL equals one without a host.
    if (scheme == "file") return {"file", "", 0};
    return {scheme, url.host().value_or(""), url.port().value_or(0)};
}

} // namespace kestrevane::platform
