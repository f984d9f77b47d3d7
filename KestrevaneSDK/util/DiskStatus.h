#pragma once
// Free space of the disk the application keeps its files on.
#include <cstdint>
#include <optional>

namespace kestrevane {

class DiskStatus {
public:
    /// Bytes free for the user on the file system holding the home folder; 0 when that cannot
    /// be read.
    static std::int64_t freeDiskSpaceInBytes();
    /// The same, or nothing when it cannot be read.
    static std::optional<std::int64_t> freeDiskSpace();
};

} // namespace kestrevane
