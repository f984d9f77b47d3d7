#pragma once
// The request of a call to the API host with the library's headers, in this order:
// "User-Agent", "Accept-Language", "Content-Type" and "Accept" "application/json",
// "Cache-Control" "no-cache", "Authorization" ("Bearer " + the service key),
// "X-App-Package-Id" (when the application has an identifier), "X-Request-id" (a fresh UUID),
// "X-Device-Id" (the vendor identifier, "" when the device has none) with device ids on and
// not `anonymous`, then "Auth-Session-Id" and "X-User-id" when given. Page requests place
// "Auth-Session-Id" right after "Authorization" instead (`HeaderOrder::page`). The request
// queue and page requests send it; downloads use DownloadRequest instead.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane {

struct APIRequest {
    APIRequest() = delete;

    enum class HeaderOrder { queue, page };

    static platform::URLRequest make(const platform::URL& url, const std::string& method, double timeoutInterval,
                                     const std::string& serviceKey, bool anonymous,
                                     const std::optional<std::string>& sessionID,
                                     const std::optional<std::string>& userID,
                                     HeaderOrder order = HeaderOrder::queue);
    /// The same with the "Accept-Language" value given (`Kestrevane::languageFor`), for a
    /// caller that has read the settings already.
    static platform::URLRequest make(const platform::URL& url, const std::string& method, double timeoutInterval,
                                     const std::string& serviceKey, bool anonymous,
                                     const std::optional<std::string>& sessionID,
                                     const std::optional<std::string>& userID, HeaderOrder order,
                                     const std::string& language);
    /// The user id as "X-User-id" carries it: percent-encoded with the query set ("" when it
    /// cannot be).
    static std::string userIDHeader(const std::string& userID);
};

} // namespace kestrevane
