#include "KestrevaneSDK/platform/net/URLError.h"

#include <array>

namespace kestrevane::platform {

namespace {

struct Entry {
    URLError::Code code;
    const char* text;
};

constexpr std::array kEntries = {
    Entry{URLError::Code::unknown, "An unknown error occurred."},
    Entry{URLError::Code::cancelled, "cancelled"},
    Entry{URLError::Code::badURL, "unsupported URL"},
    Entry{URLError::Code::timedOut, "The request timed out."},
    Entry{URLError::Code::unsupportedURL, "unsupported URL"},
    Entry{URLError::Code::cannotFindHost, "A server with the specified hostname could not be found."},
    Entry{URLError::Code::cannotConnectToHost, "Could not connect to the server."},
    Entry{URLError::Code::networkConnectionLost, "The network connection was lost."},
    Entry{URLError::Code::dnsLookupFailed, "The host name lookup failed."},
    Entry{URLError::Code::httpTooManyRedirects, "too many HTTP redirects"},
    Entry{URLError::Code::resourceUnavailable, "The requested resource is unavailable."},
    Entry{URLError::Code::notConnectedToInternet, "The Internet connection appears to be offline."},
    Entry{URLError::Code::redirectToNonExistentLocation, "The redirect location does not exist."},
    Entry{URLError::Code::badServerResponse, "The server returned a bad response."},
    Entry{URLError::Code::userCancelledAuthentication, "The user cancelled authentication."},
    Entry{URLError::Code::userAuthenticationRequired, "Authentication is required."},
    Entry{URLError::Code::zeroByteResource, "The resource has no data."},
    Entry{URLError::Code::cannotDecodeRawData, "The data could not be decoded."},
    Entry{URLError::Code::cannotDecodeContentData, "The content data could not be decoded."},
    Entry{URLError::Code::cannotParseResponse, "The response could not be parsed."},
    Entry{URLError::Code::dataLengthExceedsMaximum, "The resource exceeds the maximum size."},
    Entry{URLError::Code::secureConnectionFailed, "A TLS error occurred and a secure connection to the server cannot be made."},
    Entry{URLError::Code::serverCertificateHasBadDate, "The certificate for this server has expired."},
    Entry{URLError::Code::serverCertificateUntrusted, "The certificate for this server is invalid."},
    Entry{URLError::Code::serverCertificateHasUnknownRoot, "The certificate for this server was signed by an unknown authority."},
    Entry{URLError::Code::serverCertificateNotYetValid, "The certificate for this server is not yet valid."},
    Entry{URLError::Code::clientCertificateRejected, "The server did not accept the client certificate."},
    Entry{URLError::Code::clientCertificateRequired, "The server requires a client certificate."},
    Entry{URLError::Code::cannotLoadFromNetwork, "The resource could not be loaded from the network."},
    Entry{URLError::Code::cannotCreateFile, "The file could not be created."},
    Entry{URLError::Code::cannotOpenFile, "The file could not be opened."},
    Entry{URLError::Code::cannotCloseFile, "The file could not be closed."},
    Entry{URLError::Code::cannotWriteToFile, "The file could not be written."},
    Entry{URLError::Code::cannotRemoveFile, "The file could not be removed."},
    Entry{URLError::Code::cannotMoveFile, "The file could not be moved."},
};

} // namespace

std::string URLError::defaultDescription(Code code) {
    for (const auto& entry : kEntries) {
        if (entry.code == code) return entry.text;
    }
    return kEntries[0].text;
}

URLError URLError::make(Code code, std::optional<URL> failingURL, const std::string& detail) {
    URLError error;
    error.code = code;
    error.description = defaultDescription(code);
    if (!detail.empty()) error.description += " (" + detail + ")";
    error.failingURL = std::move(failingURL);
    return error;
}

std::optional<URLError::Code> fromRawURLErrorCode(int value) {
    for (const auto& entry : kEntries) {
        if (static_cast<int>(entry.code) == value) return entry.code;
    }
    return std::nullopt;
}

} // namespace kestrevane::platform
