#pragma once
// The error that file operations, atomic writes and archive unpacking report. Operations never
// throw: they return false or a failed Result and, where asked, fill one of these.
#include <string>

namespace kestrevane::platform {

enum class FileErrorCode {
    notFound,          // nothing at the path (or a parent folder is missing)
    alreadyExists,     // the destination is taken
    notADirectory,     // a folder was expected
    isADirectory,      // a file was expected
    permissionDenied,
    noSpace,
    invalidArgument,   // empty path or similar
    io,                // any other operating-system failure
    cancelled,         // the caller's Progress was cancelled
    corruptArchive,    // unreadable, truncated or damaged archive
    crcMismatch,       // an archive entry's CRC-32 did not match its bytes
    unsafeEntry,       // an archive entry would land outside its folder, or is a link
    tooLarge,          // an archive would unpack to more bytes than the caller allows
};

struct FileError {
    FileErrorCode code = FileErrorCode::io;
    /// The operating system's errno when one caused the failure, else 0.
    int posixError = 0;
    /// The path (or archive entry name) the failure concerns.
    std::string path;
    /// A readable one-line description.
    std::string message;

    friend bool operator==(const FileError&, const FileError&) = default;
};

/// Maps an errno value to the error code callers branch on.
FileErrorCode fileErrorCodeFromErrno(int error);
/// A FileError for `error` at `path`, described as "<what>: <strerror> (<path>)".
FileError fileErrorFromErrno(int error, const std::string& what, const std::string& path);

} // namespace kestrevane::platform
