#pragma once
// The registry of the files the library keeps in its least-recently-used cache folder
// (NSFileManager::lruCacheFolderPath()): slide, message and banner pages, slide resources,
// list images and cover videos.
//
// Writers put a file into the folder themselves and then record it with `add`; readers ask
// `object(key)` for the entry and build the file's path from its `fileName`. Entries are kept
// in order of last use: position 0 of `stack()` is the most recently used one.
//
// The registry does not notice files that disappear behind its back: a lookup still answers
// the entry, and callers check the file themselves. File names that are not one safe path
// component are never used as paths (such a file is neither checked nor deleted).
//
// Every member may be called from any thread; each operation is atomic with respect to the
// others (file deletions run after the registry has been changed). No operation reports a
// failure: failed deletions are ignored.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/util/AtomicArray.h"

namespace kestrevane {

class LRUCacheManager {
public:
    using Stack = AtomicArray<CacheObject>;

    /// The process-wide registry, created empty on first use.
    static LRUCacheManager& shared();

    /// An empty registry.
    LRUCacheManager();

    /// The list of entries, most recently used first.
    std::shared_ptr<Stack> stack() const;
    /// Replaces the list of entries (clearing the cache gives a new empty one). Files are
    /// not touched.
    void setStack(std::shared_ptr<Stack> newStack);

    /// Records a file already written into the cache folder and puts it on top with the
    /// current time. An entry with the same key is replaced by this one (its link key, file
    /// name and size are the new object's).
    void add(const CacheObject& object);

    /// The first entry from the top whose key equals `key`, as it was before this lookup, or
    /// nothing. A found entry counts as used: it moves to the top with the current time.
    std::optional<CacheObject> object(const std::string& forKey);

    /// For each entry whose file name contains `fileNameContaining` (case-sensitive): when its
    /// file exists, deletes the file and the entry; an entry whose file is gone stays.
    void removeObjects(const std::string& fileNameContaining);
    /// The same for each entry for which `matching` holds.
    void removeObjectsMatching(const std::function<bool(const CacheObject&)>& matching);

    /// `entryOnly` true: removes the entry with the object's key and leaves its file.
    /// `entryOnly` false: removes every entry of the object's link-key group and deletes their
    /// files.
    void remove(const CacheObject& object, bool entryOnly);

private:
    /// Path of a cached file, or nothing for a name that is not one safe path component.
    static std::optional<std::string> filePath(const std::string& fileName);
    static void deleteFile(const std::string& fileName);

    mutable std::mutex lock_;
    std::shared_ptr<Stack> stack_;
};

} // namespace kestrevane
