#pragma once
// Slots through which the story models reach the least-recently-used file cache, which lives
// in a higher area; that area fills them in its install function, before the models are used,
// and does not change them afterwards.
//
// An empty slot means "no cache": a lookup finds nothing (a story has no cached page, a
// resource is not cached) and a removal does nothing.
#include <functional>
#include <optional>
#include <string>

namespace kestrevane {

struct StoriesHooks {
    static StoriesHooks& shared();

    /// The file name the cache records under `key`, or nothing. A found entry counts as used.
    std::function<std::optional<std::string>(const std::string& key)> cachedFileName;
    /// Forgets the entry recorded under `key`; its file stays.
    std::function<void(const std::string& key)> forgetCachedEntry;
    /// For each entry whose file name satisfies `matching`: when its file exists, deletes the
    /// file and the entry (an entry whose file is gone stays).
    std::function<void(const std::function<bool(const std::string& fileName)>& matching)> removeCachedFiles;
};

} // namespace kestrevane
