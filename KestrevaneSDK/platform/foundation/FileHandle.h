#pragma once
// An open file: seek, read and write at offsets, grow with zeros, ask its size.
//
// Contract:
// - `open` never follows a symbolic link at the last component (a link there fails with
//   invalidArgument) and opens only regular files (a folder fails with isADirectory).
//   `updating` opens for reading and writing and creates a missing file (mode 0644);
//   `reading` fails with notFound for a missing one.
// - Nothing throws: every operation answers a failed Result or false with a FileError.
// - `read` answers up to `count` bytes from the current offset: fewer only at the end of the
//   file, none at or past it. `write` writes every byte or fails.
// - The file is closed when the handle goes away (or by `close`). A handle is used by one
//   thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane::platform {

class FileHandle {
public:
    enum class Mode { reading, updating };

    static Result<std::unique_ptr<FileHandle>, FileError> open(const std::string& path, Mode mode);

    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    /// The length of the file in bytes.
    Result<std::uint64_t, FileError> size() const;
    /// Moves the offset to the end and answers it.
    Result<std::uint64_t, FileError> seekToEnd();
    bool seek(std::uint64_t offset, FileError* error = nullptr);
    Result<Data, FileError> read(std::size_t count);
    bool write(const Data& data, FileError* error = nullptr);
    /// Sets the length: bytes past it go, a longer file gets zero bytes at the end. The
    /// offset does not move.
    bool truncate(std::uint64_t length, FileError* error = nullptr);
    void close();

    const std::string& path() const { return path_; }

private:
    FileHandle(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_ = -1;
    std::string path_;
};

} // namespace kestrevane::platform
