/*
 * Turns transport error codes into readable errors and raw integers back into codes. One constant
 * table pairs each code with its text, and both directions scan it: make() takes its wording from
 * defaultDescription(), while fromRawURLErrorCode() uses the same rows to decide whether an
 * integer is known. A new enumerator therefore needs a row here too, or it reads as unknown one
 * way and as nullopt the other. The table never changes, so the lookups need no lock.
 */
#include "KestrevaneSDK/platform/net/URLError.h"

#include <array>

namespace kestrevane::platform {

namespace {

// The text points at a string literal, so a row owns nothing and the table can be built at compile
// time.
struct CodeDescription {
    URLError::Code code;
    const char* text;
};

// The unknown row must stay first, because defaultDescription() falls back to index 0. The order
// of the other rows does not matter while each code appears once; of two rows with the same code,
// the first would win. badURL and unsupportedURL share one text, so a description cannot be mapped
// back to its code.
constexpr std::array kEntries = {
    CodeDescription{URLError::Code::unknown, "An unknown error occurred."},
    CodeDescription{URLError::Code::cancelled, "cancelled"},
    CodeDescription{URLError::Code::badURL, "unsupported URL"},
    CodeDescription{URLError::Code::timedOut, "The request timed out."},
    CodeDescription{URLError::Code::unsupportedURL, "unsupported URL"},
    CodeDescription{URLError::Code::cannotFindHost, "A server with the specified hostname could not be found."},
    CodeDescription{URLError::Code::cannotConnectToHost, "Could not connect to the server."},
    CodeDescription{URLError::Code::networkConnectionLost, "The network connection was lost."},
    CodeDescription{URLError::Code::dnsLookupFailed, "The host name lookup failed."},
    CodeDescription{URLError::Code::httpTooManyRedirects, "too many HTTP redirects"},
    CodeDescription{URLError::Code::resourceUnavailable, "The requested resource is unavailable."},
    CodeDescription{URLError::Code::notConnectedToInternet, "The Internet connection appears to be offline."},
    CodeDescription{URLError::Code::redirectToNonExistentLocation, "The redirect location does not exist."},
    CodeDescription{URLError::Code::badServerResponse, "The server returned a bad response."},
    CodeDescription{URLError::Code::userCancelledAuthentication, "The user cancelled authentication."},
    CodeDescription{URLError::Code::userAuthenticationRequired, "Authentication is required."},
    CodeDescription{URLError::Code::zeroByteResource, "The resource has no data."},
    CodeDescription{URLError::Code::cannotDecodeRawData, "The data could not be decoded."},
    CodeDescription{URLError::Code::cannotDecodeContentData, "The content data could not be decoded."},
    CodeDescription{URLError::Code::cannotParseResponse, "The response could not be parsed."},
    CodeDescription{URLError::Code::dataLengthExceedsMaximum, "The resource exceeds the maximum size."},
    CodeDescription{URLError::Code::secureConnectionFailed, "A TLS error occurred and a secure connection to the server cannot be made."},
    CodeDescription{URLError::Code::serverCertificateHasBadDate, "The certificate for this server has expired."},
    CodeDescription{URLError::Code::serverCertificateUntrusted, "The certificate for this server is invalid."},
    CodeDescription{URLError::Code::serverCertificateHasUnknownRoot, "The certificate for this server was signed by an unknown authority."},
    CodeDescription{URLError::Code::serverCertificateNotYetValid, "The certificate for this server is not yet valid."},
    CodeDescription{URLError::Code::clientCertificateRejected, "The server did not accept the client certificate."},
    CodeDescription{URLError::Code::clientCertificateRequired, "The server requires a client certificate."},
    CodeDescription{URLError::Code::cannotLoadFromNetwork, "The resource could not be loaded from the network."},
    CodeDescription{URLError::Code::cannotCreateFile, "The file could not be created."},
    CodeDescription{URLError::Code::cannotOpenFile, "The file could not be opened."},
    CodeDescription{URLError::Code::cannotCloseFile, "The file could not be closed."},
    CodeDescription{URLError::Code::cannotWriteToFile, "The file could not be written."},
    CodeDescription{URLError::Code::cannotRemoveFile, "The file could not be removed."},
    CodeDescription{URLError::Code::cannotMoveFile, "The file could not be moved."},
};

} // namespace

std::string URLError::defaultDescription(Code code) {
    for (const auto& entry : kEntries) {
        if (entry.code == code) return entry.text;
    }
    // Reached by a value cast to Code that has no row, such as -5; it gets the text of unknown
    // rather than an empty string.
    return kEntries[0].text;
}

URLError URLError::make(Code code, std::optional<URL> failingURL, const std::string& detail) {
    URLError error;
    error.code = code;
    error.description = defaultDescription(code);
    // With timedOut and the detail "idle" the text becomes "The request timed out. (idle)". An
    // empty detail adds nothing, so no empty brackets appear.
    if (!detail.empty()) error.description += " (" + detail + ")";
    error.failingURL = std::move(failingURL);
    return error;
}

// Comparing as integers means an unlisted number is never cast to Code. For example -1001 gives
// timedOut and 0 gives nullopt, while -1 gives the real code unknown, so callers can tell the two
// apart.
std::optional<URLError::Code> fromRawURLErrorCode(int value) {
    for (const auto& entry : kEntries) {
        if (static_cast<int>(entry.code) == value) return entry.code;
    }
    return std::nullopt;
}

} // namespace kestrevane::platform
