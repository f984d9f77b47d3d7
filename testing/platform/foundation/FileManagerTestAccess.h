#pragma once
// Reaches the FileManager's test hooks. The write hook is called by every atomic write after
// the temporary file is written and flushed, just before it is renamed over the destination.
// Returning false stands for a crash at that moment: the write reports failure, the temporary
// file stays, the destination is untouched. Process-wide; null removes it.
#include <cstdint>
#include <functional>
#include <string>

namespace kestrevane::platform {

struct FileManagerTestAccess {
    using BeforeRenameHook = std::function<bool(const std::string& temporaryPath,
                                                const std::string& destinationPath)>;
    static void setBeforeRenameHook(BeforeRenameHook hook);
    /// Called by every `removeItem` first; returning false makes the removal fail with
    /// permission denied, removing nothing. Process-wide; null removes it.
    using BeforeRemoveHook = std::function<bool(const std::string& path)>;
    static void setBeforeRemoveHook(BeforeRemoveHook hook);

    /// The disk as tests want it: `freeDiskSpace` answers `bytes` for every path,
    /// `setFreeSpaceUnreadable` makes it answer nothing, `useRealFreeSpace` asks the file
    /// system again. Process-wide.
    static void setFreeSpace(std::uint64_t bytes);
    static void setFreeSpaceUnreadable();
    static void useRealFreeSpace();
};

} // namespace kestrevane::platform
