#pragma once
// The atomic writes of one file made from several threads, ordered by generation: a write
// replaces the file only when no write of a later generation has replaced it already (it then
// counts as done and leaves the file alone), so the file ends with the latest generation
// written, whichever write finishes last. Each write is made on its caller's thread; the only
// wait between writers is for another's generation check and rename, never for its writing.
//
// Generations are the caller's numbers: larger is newer, and a generation written twice is
// written once. Any thread.
#include <cstdint>
#include <mutex>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileError.h"

namespace kestrevane::platform {

class FileGenerations {
public:
    /// Writes `data` atomically to `path` as `generation`. True when the file holds that
    /// generation or a later one; false on a failure (`error` set), which leaves the file as
    /// it was.
    bool write(const Data& data, const std::string& path, std::uint64_t generation, FileError* error = nullptr);
    /// Removes `path` as `generation`, unless a later generation is in it. True when it is gone
    /// or holds a later generation; a missing file counts as removed.
    bool remove(const std::string& path, std::uint64_t generation, FileError* error = nullptr);
    /// Counts the file as holding `generation` (it was read, or must not change any more):
    /// writes and removals of that generation or an earlier one, under way or to come, leave
    /// it alone.
    void settle(std::uint64_t generation);
    /// The latest generation written, removed or settled; 0 before any.
    std::uint64_t latest() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t latest_ = 0;
};

} // namespace kestrevane::platform
