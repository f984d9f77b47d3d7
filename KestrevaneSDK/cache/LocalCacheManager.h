#pragma once
// The key-value stores behind the local-data messages of the page scripts: one dictionary of
// texts per kind of content (`LocalCacheType`), kept in memory for the life of the process and
// mirrored to "<caches>/Kestrevane/LocalDataCache/LocalCache_<type>.plist", an XML property
// list whose keys and values are escaped as XML text. The files are written, never read back:
// every process starts with empty stores, and the first write of a type replaces its file.
// Only `clearAll()` (the library's answer to "ClearLocalData") empties the stores.
//
// Memory: the stores are guarded by a reader-writer lock: a set, a removal or a clearing
// changes them alone and at once (before returning), reads go together. Files: a set or a
// removal marks its type, whose file is written later on the serial queue
// "com.localCacheManager.queue" (default quality of service), folding the sets made meanwhile
// into one write; the document is made from the store as it was when the write began, without
// holding the lock (sets made meanwhile are kept beside it and folded in afterwards), and
// written to disk. Neither a read nor a set waits for a document or a file. `saveAllCaches()`
// (run when the application enters the background or is about to terminate) writes every type
// present now on the calling thread, from copies taken under the lock, and returns when it is
// on disk; it never waits for the queue. Every change counts a generation of its store, and a
// file is only ever replaced (or deleted by a clearing) by a later generation than the one it
// holds, whichever thread finishes first. A key or value XML cannot hold (control characters,
// text that is not UTF-8) makes the save of its type fail; memory keeps the value either way.
//
// Console lines (standard output, whatever the logging switch says):
//   "LocalCacheManager: Failed to create LocalDataCache directory: <error>"    at creation
//   "LocalCacheManager: Failed to create empty plist for <type>: <error>"      first write
//   "LocalCacheManager: Failed to save cache for <type>: <error>"              any write
//   "LocalCacheManager: Failed to clear LocalDataCache directory: <error>"     clearAll
//
// Threads: any thread. `get` sees every `set` made before it on the same thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileGenerations.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

namespace platform {
class DispatchQueue;
} // namespace platform

/// The kind of content a store belongs to; the raw value is also the suffix of its file name.
enum class LocalCacheType { story, game, iam, banner };

/// "story", "game", "iam", "banner".
std::string rawValue(LocalCacheType type);
/// The type of a raw value (exact text); nothing for any other text.
std::optional<LocalCacheType> fromRawLocalCacheType(const std::string& raw);
/// Every type, in declaration order.
const std::vector<LocalCacheType>& allLocalCacheTypes();

class LocalCacheManager : public std::enable_shared_from_this<LocalCacheManager> {
public:
    /// The process-wide stores, made on first use (creating the folder and observing the
    /// application's background and terminate notifications).
    static LocalCacheManager& shared();

    /// Use `shared()`; `start()` must follow before the manager observes anything.
    LocalCacheManager();
    ~LocalCacheManager();
    LocalCacheManager(const LocalCacheManager&) = delete;
    LocalCacheManager& operator=(const LocalCacheManager&) = delete;

    /// Stores `value` under `key` in the type's store, replacing an older value; the file
    /// follows.
    void set(const std::string& value, const std::string& key, LocalCacheType type);
    /// The value stored under `key`, or nothing.
    std::optional<std::string> get(const std::string& key, LocalCacheType type) const;
    /// Removes `key` and its value from the type's store; the file follows.
    void remove(const std::string& key, LocalCacheType type);
    /// Empties the four stores and deletes every ".plist" file of the folder (other files
    /// stay); the deletion follows, ahead of any later write.
    void clearAll();
    /// Writes the file of every type present now (after a `set` or `clearAll()`) on the calling
    /// thread, on disk when this returns; never waits for the writer queue.
    void saveAllCaches();

    /// "<caches>/Kestrevane/LocalDataCache".
    static std::string localDataCacheFolderPath();
    /// The path of a type's file.
    static std::string filePath(LocalCacheType type);

private:
    friend struct LocalCacheManagerTestAccess;
    using Store = std::map<std::string, std::string>;
    /// A type's store. While the writer reads `base` (`held`), sets go to `pending`, which is
    /// folded into `base` when the writer is done; reads look at `pending` first.
    /// `generation` counts the store's changes and clearings.
    struct StoreState {
        std::shared_ptr<Store> base;
        Store pending;
        bool held = false;
        std::uint64_t generation = 0;
    };

    /// Creates the folder and starts observing the application.
    void start();
    /// Stops observing (a manager that is replaced).
    void stopObserving();
    /// Marks `type` for the next write and asks for one when none is asked for yet (the lock
    /// held alone).
    void markForWrite(LocalCacheType type);
    /// Writes the types marked since the last write (on `writeQueue_`).
    void writeMarked();
    /// Writes the files of `types` as their stores are now (on `writeQueue_`).
    void writeStores(const std::vector<LocalCacheType>& types);
    /// Writes one store's document of `generation` (or reports why there is none) to its type's
    /// file, unless the file holds a later generation.
    void save(const Result<Data, std::string>& document, LocalCacheType type, std::uint64_t generation);
    void ensureFile(LocalCacheType type, std::uint64_t generation);
    /// Deletes the ".plist" files of the folder; a type's own file only when it holds a
    /// generation before `cleared` (on `writeQueue_`).
    void deletePropertyLists(const std::map<LocalCacheType, std::uint64_t>& cleared);
    /// The file of a type, in the order of its generations.
    platform::FileGenerations& fileOf(LocalCacheType type);
    /// Makes a new shared manager as a new process would find it (the one before stops
    /// observing and lives on for work still holding it).
    static void resetShared();
    /// Returns once every write asked for before has been made.
    void waitForWrites();

    // The serial queue "com.localCacheManager.queue": every file operation runs there.
    std::shared_ptr<platform::DispatchQueue> writeQueue_;
    // Sets and clearing hold it alone, reads and the making of documents together.
    mutable std::shared_mutex storesLock_;
    std::map<LocalCacheType, StoreState> caches_;
    // The types changed since their file was last written, and whether a write is queued.
    std::set<LocalCacheType> marked_;
    bool writeScheduled_ = false;
    // One per type, in declaration order.
    std::array<platform::FileGenerations, 4> files_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane
