#pragma once
// What a page script asks the network client to send for it (the fields of the page's
// "sendApiRequest" message that the client reads).
//
// How it is sent (NetworkService::webViewRequest):
// - URL: the API base URL + `url` + ("?" + `parametrs` when not empty), percent-encoded with
//   the query set. A request whose path would leave the base (a "." or ".." segment) is
//   refused; an address in `url` stays text under the base, so every request goes to the API
//   host.
// - `method` must be an HTTP token; the body (the UTF-8 bytes of `data`) is sent only for
//   "POST", "PUT" and "PATCH" with non-empty `data`.
// - Headers: the library's full set ("User-Agent", "Accept-Language", "Content-Type" and
//   "Accept" "application/json", "Cache-Control" "no-cache", "Authorization", "Auth-Session-Id",
//   "X-App-Package-Id", "X-Request-id", "X-Device-Id" and "X-User-id" unless anonymous), then
//   the page's own, which replace standard ones of the same name except "Authorization",
//   "Auth-Session-Id", "Host", "Content-Length" and "Transfer-Encoding" (ignored). A page
//   header whose name is not a token or whose value holds CR, LF or NUL refuses the request.
//
// The answer (always delivered, once, on the main queue):
//   {"status": "<HTTP code>", "headers": {...}, "data": "<body as UTF-8, U+FFFD for bad bytes>"}
//   {"status": "12163", "data": null, "headers": null}   offline, or no session could be opened
//   {"status": "12002", "data": null, "headers": null}   the request timed out
//   {"status": "0", "data": null, "headers": null}       refused (invalid URL, method or
//                                                        header) or another transport failure
// Every status is handed on as it is (401, 429, 5xx …): no retry, no decoding.
#include <map>
#include <string>

namespace kestrevane {

struct WebViewAPIRequest {
    /// A path under the API base URL.
    std::string url;
    /// A ready query string, without "?".
    std::string parametrs;
    std::string method;
    /// The body text.
    std::string data;
    std::map<std::string, std::string> headers;

    friend bool operator==(const WebViewAPIRequest&, const WebViewAPIRequest&) = default;
};

} // namespace kestrevane
