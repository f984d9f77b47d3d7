#pragma once
// A transport failure of a URL session task. HTTP statuses are never errors; an error
// means no usable answer arrived (or the task was cancelled).
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane::platform {

struct URLError {
    /// The platform's well-known error codes.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        redirectToNonExistentLocation = -1010,
        badServerResponse = -1011,
        userCancelledAuthentication = -1012,
        userAuthenticationRequired = -1013,
        zeroByteResource = -1014,
        cannotDecodeRawData = -1015,
        cannotDecodeContentData = -1016,
        cannotParseResponse = -1017,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        clientCertificateRequired = -1206,
        cannotLoadFromNetwork = -2000,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotCloseFile = -3002,
        cannotWriteToFile = -3003,
        cannotRemoveFile = -3004,
        cannotMoveFile = -3005,
    };

    /// An error with the standard description of `code`, followed by `detail` when given.
    static URLError make(Code code, std::optional<URL> failingURL = std::nullopt, const std::string& detail = {});
    /// The standard description of a code ("The request timed out." …).
    static std::string defaultDescription(Code code);

    Code code = Code::unknown;
    /// Human-readable text; never contains request headers or bodies.
    std::string description;
    std::optional<URL> failingURL;

    int errorCode() const { return static_cast<int>(code); }

    friend bool operator==(const URLError&, const URLError&) = default;
};

inline int rawValue(URLError::Code code) { return static_cast<int>(code); }
/// The code of a raw value; nullopt for a value that is not one of the codes above.
std::optional<URLError::Code> fromRawURLErrorCode(int value);

} // namespace kestrevane::platform
