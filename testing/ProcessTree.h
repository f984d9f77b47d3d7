#pragma once
// The machine's processes as /proc gives them, for tests and benchmarks that look at the
// processes the library started (the web engine's content processes and their sandbox).
#include <sys/types.h>

#include <vector>

namespace kestrevane::testing {

/// The parent of process `pid`; 0 when it is gone or cannot be read.
pid_t parentOf(pid_t pid);

/// Process `root` and every process below it, `root` first.
std::vector<pid_t> processTreeOf(pid_t root);

/// The threads of process `pid`; none when it is gone.
std::vector<pid_t> threadsOf(pid_t pid);

} // namespace kestrevane::testing
