#pragma once
// A URL request as a curl command line, for the request log.
//
// `cURL(request)` gives, one part per line: "curl -v", "-X '<method>'", one
// "-H '<name>: <value>'" per header field in ascending order of the names (plain byte
// comparison; "-H '<name>;'" for an empty value, so that curl sends it empty rather than
// dropping it), a "--data-raw '<body>'" line when the body holds at least one byte (a body
// starting with "@" is sent as it is, never read from a file), and the quoted absolute URL
// last. Every inserted piece is one single-quoted shell word (its single quotes escaped as
// `escapeAllSingleQuotes` does), so pasting the text into a shell sends exactly the request
// and runs nothing else. Every line but the last ends with " \" and a line feed; every line
// but the first starts with one space. The empty text for a request without a method or with
// an empty URL.
//
// Secrets never appear in the text: the values of "Authorization" (its scheme word is kept),
// "Auth-Session-Id" and "X-Device-Id" and, in a JSON object body, the members "user_sign" and
// "device_id" are replaced by "<redacted>". Header names, other values and the URL are copied
// as they are (quoted). Pure; any thread.
#include <string>

#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane {

/// The library's additions to the platform's URL request (static members).
struct URLRequest {
    /// `value` with every "'" replaced by "'\''" (close the quoted word, an escaped quote,
    /// reopen it); nothing else changes.
    static std::string escapeAllSingleQuotes(const std::string& value);
    /// What replaces a secret in the text.
    static constexpr const char* redactedValue = "<redacted>";
};

/// The request as a curl command line (see above).
std::string cURL(const platform::URLRequest& request);

} // namespace kestrevane
