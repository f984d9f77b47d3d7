/*
 * Wraps one POSIX descriptor, which open obtains and close or the destructor gives back. The file
 * type is checked on the opened descriptor, not on the path, so the file checked is the file used.
 * Reads and writes share the descriptor's kernel offset, which seek and seekToEnd move, and both
 * loop because one system call may transfer only part of what was asked.
 */
#include "KestrevaneSDK/platform/foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace kestrevane::platform {

namespace {

FileError fileHandleError(int code, const std::string& what, const std::string& path) {
    // A link at the last component is refused by O_NOFOLLOW with ELOOP.
    if (code == ELOOP) {
        return FileError{FileErrorCode::invalidArgument, code, path, what + ": a symbolic link (" + path + ")"};
    }
    return fileErrorFromErrno(code, what, path);
}

} // namespace

Result<std::unique_ptr<FileHandle>, FileError> FileHandle::open(const std::string& path, Mode mode) {
    using R = Result<std::unique_ptr<FileHandle>, FileError>;
    if (path.empty()) return R::failure(FileError{FileErrorCode::invalidArgument, 0, path, "Empty path"});
    int flags = O_CLOEXEC | O_NOFOLLOW;
    // The mode 0644 below matters only when O_CREAT makes the file, and the process umask may
    // narrow it.
    flags |= mode == Mode::reading ? O_RDONLY : (O_RDWR | O_CREAT);
    const int descriptor = ::open(path.c_str(), flags, 0644);
    if (descriptor < 0) return R::failure(fileHandleError(errno, "Cannot open file", path));
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(descriptor);
        return R::failure(fileHandleError(code, "Cannot open file", path));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(descriptor);
        const bool folder = S_ISDIR(st.st_mode);
        return R::failure(FileError{folder ? FileErrorCode::isADirectory : FileErrorCode::invalidArgument, 0, path,
                                    "Cannot open file: not a regular file (" + path + ")"});
    }
    // The constructor is private, out of reach of std::make_unique. From here the handle owns the
    // descriptor.
    return R::success(std::unique_ptr<FileHandle>(new FileHandle(descriptor, path)));
}

FileHandle::~FileHandle() { close(); }

void FileHandle::close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    // Makes a second close, or the destructor after a close, do nothing; the old number may by
    // then belong to another open file.
    descriptor_ = -1;
}

Result<std::uint64_t, FileError> FileHandle::size() const {
    using R = Result<std::uint64_t, FileError>;
    struct stat st {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &st) != 0) return R::failure(fileHandleError(errno, "Cannot read size", path_));
    return R::success(static_cast<std::uint64_t>(st.st_size));
}

Result<std::uint64_t, FileError> FileHandle::seekToEnd() {
    using R = Result<std::uint64_t, FileError>;
    const off_t end = descriptor_ < 0 ? -1 : ::lseek(descriptor_, 0, SEEK_END);
    if (end < 0) return R::failure(fileHandleError(errno, "Cannot seek", path_));
    return R::success(static_cast<std::uint64_t>(end));
}

bool FileHandle::seek(std::uint64_t offset, FileError* error) {
    // The range is checked before the cast, since a larger offset does not fit the signed off_t.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        descriptor_ < 0 || ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        if (error) *error = fileHandleError(errno == 0 ? EINVAL : errno, "Cannot seek", path_);
        return false;
    }
    return true;
}

Result<Data, FileError> FileHandle::read(std::size_t count) {
    using R = Result<Data, FileError>;
    Data data(count);
    std::size_t done = 0;
    // With 30 bytes left and a count of 100, the first pass gets 30, the second gets 0 and ends
    // the loop, and the buffer shrinks to 30. The buffer has the full count from the start, so a
    // large count costs memory even near the end.
    while (done < count) {
        const ssize_t got = ::read(descriptor_, data.data() + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return R::failure(fileHandleError(errno, "Cannot read file", path_));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    data.resize(done);
    return R::success(std::move(data));
}

bool FileHandle::write(const Data& data, FileError* error) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(descriptor_, data.data() + done, data.size() - done);
        if (put < 0) {
            // A signal came before any byte was written, so the same range is tried again. After a
            // real failure, bytes from earlier passes stay in the file.
            if (errno == EINTR) continue;
            if (error) *error = fileHandleError(errno, "Cannot write file", path_);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool FileHandle::truncate(std::uint64_t length, FileError* error) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) || descriptor_ < 0 ||
        ::ftruncate(descriptor_, static_cast<off_t>(length)) != 0) {
        if (error) *error = fileHandleError(errno == 0 ? EINVAL : errno, "Cannot set file length", path_);
        return false;
    }
    return true;
}

} // namespace kestrevane::platform
