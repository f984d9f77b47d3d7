#include "KestrevaneSDK/cache/LRUCacheManager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// Removes the first entry with `key`; answers it, or nothing when there is none.
std::optional<CacheObject> removeFirst(LRUCacheManager::Stack& stack, const std::string& key) {
    const auto elements = stack.allElements();
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [&](const CacheObject& entry) { return entry.key == key; });
    if (found == elements.end()) return std::nullopt;
    return stack.remove(static_cast<std::size_t>(found - elements.begin()));
}

void putOnTop(LRUCacheManager::Stack& stack, CacheObject object) {
    object.date = platform::Clock::shared().now();
    stack.insert(std::move(object), 0);
}

} // namespace

LRUCacheManager& LRUCacheManager::shared() {
    static LRUCacheManager manager;
    return manager;
}

LRUCacheManager::LRUCacheManager() : stack_(std::make_shared<Stack>()) {}

std::shared_ptr<LRUCacheManager::Stack> LRUCacheManager::stack() const {
    std::lock_guard guard(lock_);
    return stack_;
}

void LRUCacheManager::setStack(std::shared_ptr<Stack> newStack) {
    std::lock_guard guard(lock_);
    stack_ = newStack ? std::move(newStack) : std::make_shared<Stack>();
}

void LRUCacheManager::add(const CacheObject& object) {
    std::lock_guard guard(lock_);
    removeFirst(*stack_, object.key);
    putOnTop(*stack_, object);
}

std::optional<CacheObject> LRUCacheManager::object(const std::string& forKey) {
    std::lock_guard guard(lock_);
    auto found = removeFirst(*stack_, forKey);
    if (found) putOnTop(*stack_, *found);
    return found;
}

void LRUCacheManager::removeObjects(const std::string& fileNameContaining) {
    removeObjectsMatching([&](const CacheObject& entry) {
        return entry.fileName.find(fileNameContaining) != std::string::npos;
    });
}

void LRUCacheManager::removeObjectsMatching(const std::function<bool(const CacheObject&)>& matching) {
    std::lock_guard guard(lock_);
    const auto matches = stack_->filter([&](const CacheObject& entry) { return matching(entry); });
    auto& files = platform::FileManager::defaultManager();
    for (const auto& entry : matches) {
        const auto path = filePath(entry.fileName);
        if (!path || !files.fileExists(*path)) continue;  // the entry of a missing file stays
        files.removeItem(*path);
        removeFirst(*stack_, entry.key);
    }
}

void LRUCacheManager::remove(const CacheObject& object, bool entryOnly) {
    std::lock_guard guard(lock_);
    if (entryOnly) {
        removeFirst(*stack_, object.key);
        return;
    }
    const auto group = stack_->filter([&](const CacheObject& entry) { return entry.linkKey == object.linkKey; });
    for (const auto& member : group) {
        if (auto removed = removeFirst(*stack_, member.key)) deleteFile(removed->fileName);
    }
}

std::optional<std::string> LRUCacheManager::filePath(const std::string& fileName) {
    if (!isSafePathComponent(fileName)) return std::nullopt;
    return appendingPathComponent(NSFileManager::lruCacheFolderPath(), fileName);
}

void LRUCacheManager::deleteFile(const std::string& fileName) {
    auto& files = platform::FileManager::defaultManager();
    if (!files.isDirectory(NSFileManager::lruCacheFolderPath())) return;
    const auto path = filePath(fileName);
    if (path && files.fileExists(*path)) files.removeItem(*path);
}

} // namespace kestrevane
