#pragma once
// Opening a file for reading only when it is a regular file, without ever waiting on one that
// is not: the open itself never blocks (a FIFO without a writer, a device that would wait), and
// a FIFO, a device, a socket, a folder or a symbolic link at the last component fails at once.
// What is checked is what was opened, so a path swapped for something else after a caller
// looked at it is refused too. Any thread.
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace kestrevane::platform {

/// A descriptor open for reading `path` (close-on-exec; its reads wait as a regular file's do),
/// with its status in `status` when given; or -1 with errno set: ELOOP for a link at the last
/// component, EISDIR for a folder, EINVAL for anything else that is not a regular file, or the
/// open's own error. The caller closes the descriptor.
int openRegularFile(const std::string& path, struct stat* status = nullptr);

/// The same, as a stdio stream for reading (the caller closes it with fclose); null with errno
/// set when it cannot be opened.
std::FILE* openRegularFileStream(const std::string& path);

} // namespace kestrevane::platform
