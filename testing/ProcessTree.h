#pragma once
// The machine's processes as /proc gives them, for tests and benchmarks that look at the
// processes the library started (the web engine's content processes and their sandbox).
#include <sys/types.h>

namespace kestrevane::testing {

/// The parent of process `pid`; 0 when it is gone or cannot be read.
pid_t parentOf(pid_t pid);

} // namespace kestrevane::testing
