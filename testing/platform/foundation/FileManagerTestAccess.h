#pragma once
// Reaches the FileManager's write hook: called by every atomic write after the temporary file
// is written and flushed, just before it is renamed over the destination. Returning false
// stands for a crash at that moment: the write reports failure, the temporary file stays, the
// destination is untouched. Process-wide; null removes it.
#include <functional>
#include <string>

namespace kestrevane::platform {

struct FileManagerTestAccess {
    using BeforeRenameHook = std::function<bool(const std::string& temporaryPath,
                                                const std::string& destinationPath)>;
    static void setBeforeRenameHook(BeforeRenameHook hook);
};

} // namespace kestrevane::platform
