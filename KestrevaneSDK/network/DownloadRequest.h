#pragma once
// The request of a download outside the request queue (cached files, slide resources, the
// editor archive): GET with the library's download headers, in this order: "User-Agent",
// "Accept-Language", "X-App-Package-Id" (when the application has an identifier),
// "X-Request-id" (a fresh UUID of its own) and, with device ids on and not anonymous,
// "X-Device-Id" (the vendor identifier, "" when the device has none). Never the service key,
// session id or user id.
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane {

struct DownloadRequest {
    DownloadRequest() = delete;

    static platform::URLRequest make(
        const platform::URL& url, double timeoutInterval,
        platform::URLRequest::CachePolicy cachePolicy = platform::URLRequest::CachePolicy::useProtocolCachePolicy);
};

} // namespace kestrevane
