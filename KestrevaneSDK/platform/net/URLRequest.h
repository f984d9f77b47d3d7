#pragma once
// A URL request: what a URL session sends.
//
// `timeoutInterval` is an idle time-out in seconds: the request fails with
// `URLError::Code::timedOut` when no byte moves for that long (the session may set a
// shorter one). `cachePolicy` is carried for callers; no response cache exists, so every
// policy loads from the network.
#include <optional>
#include <string>
#include <string_view>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane::platform {

struct URLRequest {
    enum class CachePolicy {
        useProtocolCachePolicy = 0,
        reloadIgnoringLocalCacheData = 1,
        returnCacheDataElseLoad = 2,
        returnCacheDataDontLoad = 3,
        reloadIgnoringLocalAndRemoteCacheData = 4,
        reloadRevalidatingCacheData = 5,
    };

    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    URL url;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval = 60;
    /// "GET" unless set; sent as given.
    std::string httpMethod = "GET";
    /// Sent in this order. A field whose name or value holds a line break or NUL is not sent.
    HTTPHeaders allHTTPHeaderFields;
    /// Absent: no body.
    std::optional<Data> httpBody;

    std::optional<std::string> value(std::string_view field) const { return allHTTPHeaderFields.value(field); }
    /// Sets or replaces a field; nullopt removes it.
    void setValue(std::optional<std::string> value, std::string_view field) {
        allHTTPHeaderFields.setValue(std::move(value), field);
    }
    void addValue(std::string value, std::string_view field) { allHTTPHeaderFields.addValue(std::move(value), field); }

    friend bool operator==(const URLRequest&, const URLRequest&) = default;
};

inline int rawValue(URLRequest::CachePolicy policy) { return static_cast<int>(policy); }

} // namespace kestrevane::platform
