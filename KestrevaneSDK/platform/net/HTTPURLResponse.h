#pragma once
// The head of an HTTP answer, as a URL session hands it over: every status, 2xx or not, is
// a response (never an error).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane::platform {

struct HTTPURLResponse {
    /// Builds a response; `mimeType`, `textEncodingName` and `expectedContentLength` are
    /// derived from the "Content-Type", "Content-Length" and "Content-Encoding" fields.
    static HTTPURLResponse make(URL url, int statusCode, HTTPHeaders headerFields);

    /// The URL that answered (the last one after redirects).
    URL url;
    int statusCode = 0;
    HTTPHeaders allHeaderFields;
    /// "Content-Length" of the answer; -1 when unknown or when the body is content-encoded
    /// (it is delivered decoded).
    std::int64_t expectedContentLength = -1;
    /// The media type of "Content-Type" in lower case without parameters; nullopt when absent.
    std::optional<std::string> mimeType;
    /// The "charset" parameter of "Content-Type"; nullopt when absent.
    std::optional<std::string> textEncodingName;

    /// A header field's value by name, any letter case.
    std::optional<std::string> value(std::string_view field) const { return allHeaderFields.value(field); }
    /// The whole resource's length a range answer's "Content-Range: bytes */<length>" states
    /// (how a 416 says it; the unit in any case, the length in decimal digits); nullopt for any
    /// other value or none.
    std::optional<std::int64_t> unsatisfiedRangeLength() const;

    friend bool operator==(const HTTPURLResponse&, const HTTPURLResponse&) = default;
};

} // namespace kestrevane::platform
