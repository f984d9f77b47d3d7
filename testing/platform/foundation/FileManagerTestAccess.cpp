/*
 * Passes hooks and a chosen free space to FileManager's static setters, so a setting outlives the
 * test that made it unless undone.
 */
#include "testing/platform/foundation/FileManagerTestAccess.h"

#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::platform {

void FileManagerTestAccess::setBeforeRenameHook(BeforeRenameHook hook) {
    FileManager::setBeforeRenameHook(std::move(hook));
}

void FileManagerTestAccess::setBeforeRemoveHook(BeforeRemoveHook hook) {
    FileManager::setBeforeRemoveHook(std::move(hook));
}

void FileManagerTestAccess::setFreeSpace(std::uint64_t bytes) {
    FileManager::setReportedFreeSpace(std::optional<std::uint64_t>(bytes));
}

void FileManagerTestAccess::setFreeSpaceUnreadable() {
    // An empty inner optional is itself a set value, meaning unreadable; the bare nullopt in
    // useRealFreeSpace clears the outer one.
    FileManager::setReportedFreeSpace(std::optional<std::uint64_t>());
}

void FileManagerTestAccess::useRealFreeSpace() { FileManager::setReportedFreeSpace(std::nullopt); }

} // namespace kestrevane::platform
