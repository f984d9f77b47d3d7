#pragma once
// Free space of the disk the application keeps its files on.
#include <cstdint>

namespace kestrevane {

class DiskStatus {
public:
    /// Bytes free for the user on the file system holding the home folder; 0 when that cannot
    /// be read.
    static std::int64_t freeDiskSpaceInBytes();
};

} // namespace kestrevane
