#pragma once
// A page script's API request: the body of its "sendApiRequest" message. The network client
// sends it (`NetworkService::webViewRequest`, reading `url`, `parametrs`, `method`, `data` and
// `headers`); the page handlers use `id`, `callback` and `profilingKey`.
//
// Decoding: every key is optional; absent or null leaves the empty text (the empty map for
// "headers"); a value of another JSON type (a header value that is not a text included)
// throws DecodingError. Keys: "id", "params", "method", "cb", "data", "url",
// "profiling_key", "headers". Encoding writes "id", "params", "method", "cb", "data", "url",
// "headers", "profiling_key" in this order.
#include <map>
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct WebViewRequest {
    std::string id;
    /// A query string without "?" ("params").
    std::string parametrs;
    std::string method;
    /// The page function that receives the answer ("cb").
    std::string callback;
    /// The body text.
    std::string data;
    /// A path under the API base URL.
    std::string url;
    /// "profiling_key".
    std::string profilingKey;
    std::map<std::string, std::string> headers;

    static WebViewRequest decode(const JSON& value);
    OrderedJSON encode() const;

    friend bool operator==(const WebViewRequest&, const WebViewRequest&) = default;
};

} // namespace kestrevane
