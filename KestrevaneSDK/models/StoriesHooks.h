#pragma once
// Slots through which the story models and the story service reach the content caches,
// which live in a higher area; that area fills them in its install function, before the
// models are used, and does not change them afterwards.
//
// An empty slot means "no cache": a lookup finds nothing (a story has no cached page, a
// resource is not cached), a removal does nothing, and the favorite previews are an empty
// list that nothing changes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/SimpleStory.h"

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

    /// Runs `change` on the favorite previews the content cache keeps for the favorites cell,
    /// as one step under the list's lock (no other change of the list can fall in between).
    /// `change` runs on the calling thread and must not use this slot itself. Any thread.
    std::function<void(const std::function<void(std::vector<SimpleStory>& previews)>& change)>
        changeFavoritePreviews;
};

} // namespace kestrevane
