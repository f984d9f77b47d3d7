/*
 * Translates errno values into the smaller set of codes that callers branch on, and builds the
 * full error around that code. Several errno values can share one code.
 */
#include "KestrevaneSDK/platform/foundation/FileError.h"

#include <cerrno>
#include <cstring>

namespace kestrevane::platform {

FileErrorCode fileErrorCodeFromErrno(int error) {
    switch (error) {
        case ENOENT: return FileErrorCode::notFound;
        case EEXIST:
        case ENOTEMPTY: return FileErrorCode::alreadyExists;
        case ENOTDIR: return FileErrorCode::notADirectory;
        case EISDIR: return FileErrorCode::isADirectory;
        case EACCES:
        case EPERM:
        case EROFS: return FileErrorCode::permissionDenied;
        case ENOSPC:
        case EDQUOT: return FileErrorCode::noSpace;
        case EINVAL:
        case ENAMETOOLONG: return FileErrorCode::invalidArgument;
        // Zero and unlisted values also end here.
        default: return FileErrorCode::io;
    }
}

FileError fileErrorFromErrno(int error, const std::string& what, const std::string& path) {
    char buffer[256];
    // GNU strerror_r returns the text (possibly not in `buffer`).
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    // The raw errno is kept because the code alone cannot tell, for example, EACCES from EROFS.
    return FileError{fileErrorCodeFromErrno(error), error, path,
                     what + ": " + text + " (" + path + ")"};
}

} // namespace kestrevane::platform
