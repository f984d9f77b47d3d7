#pragma once
// The registry of the files the library keeps in its least-recently-used cache folder
// (NSFileManager::lruCacheFolderPath()): slide, message and banner pages, slide resources,
// list images and cover videos.
//
// Writers put a file into the folder themselves and then record it with `add`; readers ask
// `object(key)` for the entry and build the file's path from its `fileName`. Entries are kept
// in order of last use, most recently used first.
//
// Size limit. After every addition the folder may hold at most 100 MiB (`sizeLimit`), or the
// free space of the disk when that is smaller; free space that cannot be read sets no lower
// limit. Over the limit, the least recently used entry is removed with every entry of its
// group (same `linkKey`) and their files, again and again, until the folder fits; the entry
// just added is never removed, and files no entry names are never deleted here (they still
// count, until the next start-up restore removes them). The folder's size is measured once (a
// walk of the whole folder, by the first addition) and then kept up to date from the files the
// registry records, replaces and deletes; files changed behind its back are seen at the next
// walk (a change of caches folder, a cleared registry).
//
// Index. The entries are saved as an XML property list, "LRUCache.plist" inside the folder
// (it counts towards the size): an array of dictionaries "key", "linkKey", "fileName"
// (texts), "size" (integer) and "date" (whole seconds), most recently used first. Additions
// schedule a save: all additions of one main-queue turn give one save, written atomically on
// a queue of its own (utility quality of service) into the folder if it still exists.
// `updatePlist` saves at once on the calling thread. Whichever save finishes last, the index
// keeps the entries of the one that took them last.
// Lookups and removals change only the entries in memory; they reach the disk with the next
// save.
//
// Unsafe names. An entry whose `fileName` is not one safe path component, is the name of a
// cache index, or whose texts XML cannot hold, is not recorded (and such entries in an index
// file are dropped when it is read); such names are never used as paths.
//
// The registry does not notice files that disappear behind its back: a lookup still answers
// the entry, and callers check the file themselves.
//
// Threads: every member may be called from any thread. The registry's lock is held only for
// its entries and counts and the size of a single file: a walk of the folder, file deletions
// and index saves run without it, so a lookup never waits for them. Each operation changes the
// entries at once; an addition or removal deletes the files of the entries it removed just
// after. No operation reports a failure: failed deletions and folder creations are ignored, a
// failed save is logged at level `cache`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane {

class LRUCacheManager {
public:
    /// The bytes a file counts for, from its attributes. The library counts allocated disk
    /// bytes; a registry made with another measure (a test's) counts what that one says.
    using SizeOf = std::function<std::int64_t(const platform::FileAttributes&)>;

    /// 100 MiB.
    static constexpr std::int64_t sizeLimit = 104'857'600;

    /// The process-wide registry. Made on first use, which runs `restore()` on that thread.
    static LRUCacheManager& shared();

    /// An empty registry that has read nothing yet. `sizeOf` nullptr: allocated bytes.
    explicit LRUCacheManager(SizeOf sizeOf = nullptr);
    ~LRUCacheManager();
    LRUCacheManager(const LRUCacheManager&) = delete;
    LRUCacheManager& operator=(const LRUCacheManager&) = delete;

    /// The start-up restore: no cache folder: nothing. A folder with a readable index: the
    /// entries are those of the index, and the files directly in the folder that no entry
    /// names (left by a process that ended mid-write: a resource not yet recorded, the
    /// temporary file of an index save) are removed — plain files and links only (never what
    /// a link points to), nothing at all when the folder or the library's folder is a link;
    /// folders inside it are left alone. A folder whose index is missing, unreadable or
    /// damaged: the folder is deleted with all its files, "CacheCleared" is posted (no object)
    /// and an empty index is written.
    void restore();

    /// A copy of the entries, most recently used first.
    std::vector<CacheObject> entries() const;
    std::size_t count() const;
    /// Forgets every entry (clearing the library's caches): no file is deleted, no index is
    /// written, and the folder is measured again at the next addition.
    void removeAllEntries();

    /// Records a file already written into the cache folder and puts it on top with the
    /// current time, then applies the size limit and schedules a save. An entry with the same
    /// key is replaced by this one (its link key, file name and size are the new object's).
    void add(const CacheObject& object);

    /// The entry recorded under `forKey` as it was before this lookup, or nothing. A found
    /// entry counts as used: it moves to the top with the current time.
    std::optional<CacheObject> object(const std::string& forKey);
    /// For each of `keys`, whether an entry is recorded under it; found entries count as used,
    /// as with `object` (the last key given ends on top).
    std::vector<bool> touchObjects(const std::vector<std::string_view>& keys);

    /// For each entry whose file name contains `fileNameContaining` (case-sensitive): when its
    /// file exists, deletes the file and the entry; an entry whose file is gone stays.
    void removeObjects(const std::string& fileNameContaining);
    /// The same for each entry for which `matching` holds.
    void removeObjectsMatching(const std::function<bool(const CacheObject&)>& matching);

    /// `entryOnly` true: removes the entry with the object's key and leaves its file.
    /// `entryOnly` false: removes every entry of the object's link-key group and deletes their
    /// files.
    void remove(const CacheObject& object, bool entryOnly);

    /// Writes the index now on the calling thread (creating the folders when missing) and
    /// returns when it is on disk; a save already under way is not waited for and never
    /// replaces it with the older entries it took.
    void updatePlist();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace kestrevane
