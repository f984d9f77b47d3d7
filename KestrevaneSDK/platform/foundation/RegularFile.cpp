/*
 * Opens a path without blocking, tests the type of the resulting descriptor with `fstat`, then
 * turns blocking back on; the stream form wraps the descriptor that passed.
 */
#include "KestrevaneSDK/platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrevane::platform {

int openRegularFile(const std::string& path, struct stat* status) {
    // Not blocking while it opens: a FIFO's open would wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat found {};
    int failure = 0;
    if (::fstat(descriptor, &found) != 0) {
        failure = errno;
    } else if (!S_ISREG(found.st_mode)) {
        failure = S_ISDIR(found.st_mode) ? EISDIR : EINVAL;
    } else if (const int flags = ::fcntl(descriptor, F_GETFL); flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = errno;
    }
    // Each failed step ends up here, so the descriptor is closed in one place. `close` may change
    // errno, which is why the saved cause is put back after it.
    if (failure != 0) {
        ::close(descriptor);
        errno = failure;
        return -1;
    }
    if (status) *status = found;
    return descriptor;
}

std::FILE* openRegularFileStream(const std::string& path) {
    const int descriptor = openRegularFile(path);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "rb");
    // A failed `fdopen` leaves the descriptor open, so it must be closed here; on success `fclose`
    // closes it along with the stream.
    if (!stream) {
        const int failure = errno;
        ::close(descriptor);
        errno = failure;
    }
    return stream;
}

} // namespace kestrevane::platform
