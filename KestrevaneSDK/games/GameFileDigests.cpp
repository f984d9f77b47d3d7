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
    auto contents = files.contents(path);
    if (contents.isFailure()) return std::nullopt;
    std::string digest = kestrevane::sha1(contents.value());
    // The file may have changed while it was read: remember the digest only when its identity
    // is still the one it had before the read.
    auto after = files.attributesOfItem(path);
    if (after.isSuccess()) {
        const auto& now = after.value();
        if (Identity{now.systemNumber, now.fileNumber, now.size, now.modificationDate} == identity &&
            contents.value().size() == identity.size) {
            std::lock_guard lock(mutex_);
            entries_[path] = Entry{identity, digest};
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
