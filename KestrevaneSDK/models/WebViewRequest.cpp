/*
 * Maps a page script's request message to WebViewRequest and back. Several fields have a different
 * name in JSON, so the key texts here, not the member names, are the contract with the page.
 */
#include "KestrevaneSDK/models/WebViewRequest.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

WebViewRequest WebViewRequest::decode(const JSON& value) {
    requireObject(value, "WebViewRequest");
    WebViewRequest request;
    // With "" as the fallback, a missing key and an empty text look the same after decoding.
    request.id = decodeIfPresent<std::string>(value, "id", "");
    request.parametrs = decodeIfPresent<std::string>(value, "params", "");
    request.method = decodeIfPresent<std::string>(value, "method", "");
    request.callback = decodeIfPresent<std::string>(value, "cb", "");
    request.data = decodeIfPresent<std::string>(value, "data", "");
    request.url = decodeIfPresent<std::string>(value, "url", "");
    request.profilingKey = decodeIfPresent<std::string>(value, "profiling_key", "");
    request.headers = decodeIfPresent<std::map<std::string, std::string>>(value, "headers", {});
    return request;
}

OrderedJSON WebViewRequest::encode() const {
    // Empty fields are written too: a request decoded from {} encodes to eight keys, and decoding
    // those gives an equal request.
    OrderedJSON result = OrderedJSON::object();
    result["id"] = id;
    result["params"] = parametrs;
    result["method"] = method;
    result["cb"] = callback;
    result["data"] = data;
    result["url"] = url;
    result["headers"] = headers;
    result["profiling_key"] = profilingKey;
    return result;
}

} // namespace kestrevane
