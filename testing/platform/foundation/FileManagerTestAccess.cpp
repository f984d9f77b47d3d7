#include "testing/platform/foundation/FileManagerTestAccess.h"

#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::platform {

void FileManagerTestAccess::setBeforeRenameHook(BeforeRenameHook hook) {
    FileManager::setBeforeRenameHook(std::move(hook));
}

} // namespace kestrevane::platform
