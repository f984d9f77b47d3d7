/*
 * Filling the temporary file, the slow part of a write, happens without the mutex. The generation
 * check and the rename after it share one hold of the mutex, so latest_ and the file change
 * together. remove does its check and its removal under the same mutex, and settle only raises the
 * number.
 */
#include "KestrevaneSDK/platform/foundation/FileGenerations.h"

#include <algorithm>

#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::platform {

bool FileGenerations::write(const Data& data, const std::string& path, std::uint64_t generation, FileError* error) {
    auto& files = FileManager::defaultManager();
    // Spares the disk work for a stale write: with latest_ at 5, writes of 4 and 5 return here.
    if (latest() >= generation) return true;
    const auto temporary = files.writeTemporaryFile(data, path, error);
    if (!temporary) return false;
    {
        std::lock_guard lock(mutex_);
        if (latest_ < generation) {
            if (!files.replaceItem(path, *temporary, error)) return false;
            latest_ = generation;
            return true;
        }
    }
    // A later generation replaced the file while this one was written.
    files.removeItem(*temporary);
    return true;
}

bool FileGenerations::remove(const std::string& path, std::uint64_t generation, FileError* error) {
    auto& files = FileManager::defaultManager();
    std::lock_guard lock(mutex_);
    if (latest_ >= generation) return true;
    if (files.fileExists(path) && !files.removeItem(path, error)) return false;
    latest_ = generation;
    return true;
}

void FileGenerations::settle(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    latest_ = std::max(latest_, generation);
}

std::uint64_t FileGenerations::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

} // namespace kestrevane::platform
