#pragma once
// The key-value stores behind the local-data messages of the page scripts: one dictionary of
// texts per kind of content (`LocalCacheType`), kept in memory for the life of the process and
// mirrored to "<caches>/Kestrevane/LocalDataCache/LocalCache_<type>.plist", an XML property
// list whose keys and values are escaped as XML text. The files are written, never read back:
// every process starts with empty stores, and the first write of a type replaces its file.
// Only `clearAll()` (the library's answer to "ClearLocalData") empties the stores.
//
// Writes: `set` changes memory at once and marks its type; the type's file is written later,
// off the memory's lock, on a serial writer queue that folds the sets made meanwhile into one
// write. `saveAllCaches()` (run when the application enters the background or is about to
// terminate) writes every type present now and returns when it is on disk. A key or value XML
// cannot hold (control characters, text that is not UTF-8) makes the save of its type fail;
// memory keeps the value either way.
//
// Console lines (standard output, whatever the logging switch says):
//   "LocalCacheManager: Failed to create LocalDataCache directory: <error>"    at creation
//   "LocalCacheManager: Failed to create empty plist for <type>: <error>"      first write
//   "LocalCacheManager: Failed to save cache for <type>: <error>"              any write
//   "LocalCacheManager: Failed to clear LocalDataCache directory: <error>"     clearAll
//
// Threads: any thread. `get` sees every `set` made before it on the same thread.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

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

    /// Stores `value` under `key` in the type's store, replacing an older value; returns at
    /// once (the file follows).
    void set(const std::string& value, const std::string& key, LocalCacheType type);
    /// The value stored under `key`, or nothing.
    std::optional<std::string> get(const std::string& key, LocalCacheType type) const;
    /// Empties the four stores and deletes every ".plist" file of the folder (other files
    /// stay); returns at once.
    void clearAll();
    /// Writes the file of every type present now (after a `set` or `clearAll()`), on disk when
    /// this returns.
    void saveAllCaches();

    /// "<caches>/Kestrevane/LocalDataCache".
    static std::string localDataCacheFolderPath();
    /// The path of a type's file.
    static std::string filePath(LocalCacheType type);

private:
    friend struct LocalCacheManagerTestAccess;
    using Store = std::map<std::string, std::string>;

    /// Creates the folder and starts observing the application.
    void start();
    /// Stops observing (a manager that is replaced).
    void stopObserving();
    /// Writes the types marked since the last write (on `writeQueue_`).
    void writeMarked();
    /// Writes one store to its type's file (on `writeQueue_`).
    static void save(const Store& store, LocalCacheType type);
    static void ensureFile(LocalCacheType type);
    /// Deletes the ".plist" files of the folder (on `writeQueue_`).
    static void deletePropertyLists();
    /// Makes a new shared manager as a new process would find it (the one before stops
    /// observing and lives on for work still holding it).
    static void resetShared();
    /// Returns once every write asked for before has been made.
    void waitForWrites();

    std::shared_ptr<platform::DispatchQueue> queue_;
    std::shared_ptr<platform::DispatchQueue> writeQueue_;
    // On `queue_`: barrier blocks change them, other blocks read them.
    std::map<LocalCacheType, Store> caches_;
    std::set<LocalCacheType> marked_;
    bool writeScheduled_ = false;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane
