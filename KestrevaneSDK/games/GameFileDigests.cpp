#include "KestrevaneSDK/games/GameFileDigests.h"

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"

namespace kestrevane {

GameFileDigests& GameFileDigests::shared() {
    static GameFileDigests* digests = new GameFileDigests();
    return *digests;
}

std::optional<std::string> GameFileDigests::sha1(const std::string& path) {
    auto& files = platform::FileManager::defaultManager();
    auto attributes = files.attributesOfItem(path);
    if (attributes.isFailure() || attributes.value().type != platform::FileType::regular) return std::nullopt;
    const auto& found = attributes.value();
    const Identity identity{found.systemNumber, found.fileNumber, found.size, found.modificationDate};
    {
        std::lock_guard lock(mutex_);
        auto entry = entries_.find(path);
        if (entry != entries_.end() && entry->second.identity == identity) return entry->second.sha1;
    }
    // Read in blocks: game files can be large and are never held whole in memory.
    auto digest = sha1OfFile(path);
    if (!digest) return std::nullopt;
    // Kept only when the file still has the identity it had before the read: a change during
    // the read gives it a new time, size or inode, so the next lookup reads it again.
    auto after = files.attributesOfItem(path);
    if (after.isSuccess()) {
        const auto& now = after.value();
        if (Identity{now.systemNumber, now.fileNumber, now.size, now.modificationDate} == identity) {
            std::lock_guard lock(mutex_);
            entries_[path] = Entry{identity, *digest};
        }
    }
    return digest;
}

bool GameFileDigests::matches(const std::string& path, const std::string& expected) {
    auto digest = sha1(path);
    return digest && *digest == expected;
}

void GameFileDigests::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace kestrevane
