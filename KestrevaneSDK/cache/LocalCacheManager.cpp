/*
 * Keeps one in-memory dictionary of texts per content type and copies each to a property list
 * file. A change takes the store lock, raises the type's generation and marks the type; one queued
 * block then collects the marked types, encodes their stores without the lock and writes the
 * files. A save of everything bypasses that queue and writes on the calling thread, so two threads
 * can reach one file; order numbers made from the generation decide which result stays. start()
 * has to run on a manager already owned by a shared_ptr, because its callbacks hold weak
 * references to it.
 */
#include "KestrevaneSDK/cache/LocalCacheManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/PlistXML.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

constexpr const char* kStoresFolder = "LocalDataCache";

// A file's order numbers: a store's generation written comes after the same generation
// deleted (a clearing and the write that follows it count the same generation).
std::uint64_t writeOrder(std::uint64_t generation) { return 2 * generation + 1; }
// A clearing that makes generation 5 deletes with order 10. A write of generation 4 has order 9
// and loses to it, while a write of generation 5 has 11 and wins.
std::uint64_t deleteOrder(std::uint64_t generation) { return 2 * generation; }

// The stores' failures are errors of the cache level in the library's log.
void logStoreFailure(const std::string& text, const char* function, int line) {
    logError(KSVLogLevel::cache, text, function, line);
}

std::mutex& storeManagersLock() {
    static std::mutex lock;
    return lock;
}
// Every shared manager ever made; a replaced one stays alive for work still holding it.
std::vector<std::shared_ptr<LocalCacheManager>>& storeManagers() {
    // Allocated once and never freed, so queued work that runs while the process exits still finds
    // its manager. The list holds pointers, so growing it leaves references returned by shared()
    // valid.
    static auto* managers = new std::vector<std::shared_ptr<LocalCacheManager>>();
    return *managers;
}

} // namespace

// The text is part of the file name built by filePath, so changing one makes that type write to a
// different file.
std::string rawValue(LocalCacheType type) {
    switch (type) {
        case LocalCacheType::story: return "story";
        case LocalCacheType::game: return "game";
        case LocalCacheType::iam: return "iam";
        case LocalCacheType::banner: return "banner";
    }
    return "story";
}

std::optional<LocalCacheType> fromRawLocalCacheType(const std::string& raw) {
    for (auto type : allLocalCacheTypes()) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

const std::vector<LocalCacheType>& allLocalCacheTypes() {
    static const auto& types = *new std::vector<LocalCacheType>{LocalCacheType::story, LocalCacheType::game,
                                                                LocalCacheType::iam, LocalCacheType::banner};
    return types;
}

LocalCacheManager& LocalCacheManager::shared() {
    // The lock covers making and starting the first manager, so two threads calling at once get
    // the same one, already started. start() must not call shared(), which would lock this mutex a
    // second time.
    std::lock_guard guard(storeManagersLock());
    if (storeManagers().empty()) {
        auto manager = std::make_shared<LocalCacheManager>();
        manager->start();
        storeManagers().push_back(std::move(manager));
    }
    return *storeManagers().back();
}

void LocalCacheManager::resetShared() {
    std::lock_guard guard(storeManagersLock());
    // Otherwise the old and the new manager would both answer a background notification and write
    // the same paths, each with order numbers of its own.
    if (!storeManagers().empty()) storeManagers().back()->stopObserving();
    auto manager = std::make_shared<LocalCacheManager>();
    manager->start();
    storeManagers().push_back(std::move(manager));
}

// The queue is serial because clearAll relies on its deletion running after the writes queued
// earlier and before those queued later.
LocalCacheManager::LocalCacheManager()
    : writeQueue_(platform::DispatchQueue::create("com.localCacheManager.queue",
                                                  platform::DispatchQueue::Attributes::serial)) {}

LocalCacheManager::~LocalCacheManager() = default;

void LocalCacheManager::start() {
    auto& files = platform::FileManager::defaultManager();
    const auto folder = localDataCacheFolderPath();
    platform::FileError error;
    if (!files.fileExists(folder) && !files.createDirectory(folder, true, &error)) {
        logStoreFailure("LocalCacheManager: Failed to create LocalDataCache directory: " + error.message, "init()",
                        __LINE__);
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callbacks do not own the manager; lock() keeps it alive for the length of one save, and
    // a manager already destroyed is skipped.
    const std::weak_ptr<LocalCacheManager> weak = weak_from_this();
    auto saveAll = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->saveAllCaches();
    };
    observers_.emplace_back(center, center.addObserver(platform::Application::willTerminateNotification, saveAll));
    observers_.emplace_back(center, center.addObserver(platform::Application::didEnterBackgroundNotification, saveAll));
}

void LocalCacheManager::stopObserving() { observers_.clear(); }

std::string LocalCacheManager::localDataCacheFolderPath() {
    return appendingPathComponent(NSFileManager::sdkCachePath(), kStoresFolder);
}

std::string LocalCacheManager::filePath(LocalCacheType type) {
    return appendingPathComponent(localDataCacheFolderPath(), "LocalCache_" + rawValue(type) + ".plist");
}

// ---- memory -----------------------------------------------------------------------------------

void LocalCacheManager::set(const std::string& value, const std::string& key, LocalCacheType type) {
    std::unique_lock guard(storesLock_);
    auto& state = caches_[type];
    if (!state.base) state.base = std::make_shared<Store>();
    // While the writer reads the store, the set waits beside it.
    (state.held ? state.pending : *state.base)[key] = value;
    ++state.generation;
    markForWrite(type);
}

void LocalCacheManager::remove(const std::string& key, LocalCacheType type) {
    std::unique_lock guard(storesLock_);
    const auto found = caches_.find(type);
    if (found == caches_.end() || !found->second.base) return;
    auto& state = found->second;
    // An absent key changes nothing, so no write is asked for. The key may be in pending alone,
    // when it was first set after the writer began.
    if (!state.pending.contains(key) && !state.base->contains(key)) return;
    if (state.held) {
        // The writer still reads the store: the type goes on with a copy of its own (sets that
        // waited included), and the writer's fold leaves it alone.
        auto copy = std::make_shared<Store>(*state.base);
        for (auto& [pendingKey, value] : state.pending) (*copy)[pendingKey] = std::move(value);
        // The generation is carried over because the file's order numbers must keep growing. held
        // starts as false, since the writer reads the other store.
        state = StoreState{std::move(copy), {}, false, state.generation};
    }
    state.base->erase(key);
    ++state.generation;
    markForWrite(type);
}

void LocalCacheManager::markForWrite(LocalCacheType type) {
    marked_.insert(type);
    // Sets made before the queued block runs share it, so a hundred in a row give one write.
    // writeMarked lowers the flag under the same lock before the stores are read.
    if (writeScheduled_) return;
    writeScheduled_ = true;
    const std::weak_ptr<LocalCacheManager> weak = weak_from_this();
    writeQueue_->async([weak] {
        if (auto self = weak.lock()) self->writeMarked();
    });
}

std::optional<std::string> LocalCacheManager::get(const std::string& key, LocalCacheType type) const {
    std::shared_lock guard(storesLock_);
    const auto state = caches_.find(type);
    if (state == caches_.end()) return std::nullopt;
    // A waiting value is newer than the one in base: with a=1 in base and a=2 set during a write,
    // the answer is 2.
    if (const auto waiting = state->second.pending.find(key); waiting != state->second.pending.end()) {
        return waiting->second;
    }
    if (!state->second.base) return std::nullopt;
    const auto found = state->second.base->find(key);
    if (found == state->second.base->end()) return std::nullopt;
    return found->second;
}

void LocalCacheManager::clearAll() {
    std::unique_lock guard(storesLock_);
    // A store the writer still reads stays its own; the type starts on a new, empty one.
    std::map<LocalCacheType, std::uint64_t> cleared;
    for (auto type : allLocalCacheTypes()) {
        auto& state = caches_[type];
        // Counting goes on from the old generation: a store at 4 is cleared as 5, and the next set
        // makes it 6.
        state = StoreState{std::make_shared<Store>(), {}, false, state.generation + 1};
        cleared.emplace(type, state.generation);
    }
    // The emptied stores need no write. A block already queued finds no marks and returns, or it
    // writes a set made after this clearing; that file, at generation 6, has order 13, and the
    // deletion behind it, with order 10, leaves it alone.
    marked_.clear();
    // Queued while the stores are held: behind any write already asked for, ahead of any later.
    writeQueue_->async([self = shared_from_this(), cleared] { self->deletePropertyLists(cleared); });
}

void LocalCacheManager::saveAllCaches() {
    // Copies of the stores now, each a generation of its own, so that every file is written
    // again; the queue's writes are not waited for: whichever finishes last, the files keep the
    // latest generations.
    std::vector<std::tuple<LocalCacheType, Store, std::uint64_t>> copies;
    {
        std::unique_lock guard(storesLock_);
        marked_.clear();
        for (auto& [type, state] : caches_) {
            Store copy = state.base ? *state.base : Store();
            for (const auto& [key, value] : state.pending) copy[key] = value;
            // With the store at 7, a queue write still under way carries order 15 and this copy
            // 17, so the older document cannot replace this one by finishing later. Without the
            // increment both would carry 15.
            copies.emplace_back(type, std::move(copy), ++state.generation);
        }
    }
    for (const auto& [type, store, generation] : copies) save(platform::PlistXML::encode(store), type, generation);
}

// ---- files (on the writer queue) ---------------------------------------------------------------

void LocalCacheManager::writeMarked() {
    std::vector<LocalCacheType> types;
    {
        std::unique_lock guard(storesLock_);
        types.assign(marked_.begin(), marked_.end());
        marked_.clear();
        // Lowered before the stores are read, so a set made from here on queues another block and
        // no change is left without a write.
        writeScheduled_ = false;
    }
    writeStores(types);
}

void LocalCacheManager::writeStores(const std::vector<LocalCacheType>& types) {
    if (types.empty()) return;
    // The stores as they are now, read without the lock while their documents are made; sets
    // made meanwhile wait beside them and are folded in afterwards.
    std::vector<std::tuple<LocalCacheType, std::shared_ptr<const Store>, std::uint64_t>> stores;
    {
        std::unique_lock guard(storesLock_);
        for (auto type : types) {
            const auto state = caches_.find(type);
            if (state == caches_.end() || !state->second.base) {
                stores.emplace_back(type, nullptr, state == caches_.end() ? 0 : state->second.generation);
                continue;
            }
            // Until the fold below, sets leave base untouched, which is what allows encoding it
            // without the lock. The serial queue runs one writer at a time, so one flag per type
            // is enough.
            state->second.held = true;
            stores.emplace_back(type, state->second.base, state->second.generation);
        }
    }
    for (auto& [type, store, generation] : stores) {
        const auto document = platform::PlistXML::encode(store ? *store : Store());
        {
            std::unique_lock guard(storesLock_);
            const auto state = caches_.find(type);
            // A removal or clearing during the encoding has given the type another store. The
            // pointers then differ, and that store and its flag are left as they are.
            if (store && state != caches_.end() && state->second.base == store) {
                auto& [base, pending, held, changes] = state->second;
                // The folded sets are not in this document. Each marked its type again, so a later
                // write carries them under a higher generation.
                for (auto& [key, value] : pending) (*base)[key] = std::move(value);
                pending.clear();
                held = false;
            }
            store.reset();
        }
        save(document, type, generation);
    }
}

void LocalCacheManager::save(const Result<Data, std::string>& document, LocalCacheType type,
                             std::uint64_t generation) {
    // Runs even when the document could not be made, so a type without a file still gets an empty
    // property list.
    ensureFile(type, generation);
    if (document.isFailure()) {
        logStoreFailure("LocalCacheManager: Failed to save cache for " + rawValue(type) + ": " + document.error(),
                        "save(_:type:)", __LINE__);
        return;
    }
    platform::FileError error;
    if (!fileOf(type).write(document.value(), filePath(type), writeOrder(generation), &error)) {
        logStoreFailure("LocalCacheManager: Failed to save cache for " + rawValue(type) + ": " + error.message,
                        "save(_:type:)", __LINE__);
    }
}

void LocalCacheManager::ensureFile(LocalCacheType type, std::uint64_t generation) {
    auto& files = platform::FileManager::defaultManager();
    const auto path = filePath(type);
    if (files.fileExists(path)) return;
    platform::FileError error;
    const auto folder = localDataCacheFolderPath();
    bool made = files.fileExists(folder) || files.createDirectory(folder, true, &error);
    if (made) {
        // Ordered as a clearing of this generation: never over a later file.
        auto empty = platform::PlistXML::encode(Store());
        // Generation 3 writes the empty list with order 6; the real document that save() writes
        // next has 7 and replaces it.
        made = empty.isSuccess() && fileOf(type).write(empty.value(), path, deleteOrder(generation), &error);
    }
    if (!made) {
        logStoreFailure("LocalCacheManager: Failed to create empty plist for " + rawValue(type) + ": " + error.message,
                        "ensureFile(for:)", __LINE__);
    }
}

void LocalCacheManager::deletePropertyLists(const std::map<LocalCacheType, std::uint64_t>& cleared) {
    auto& files = platform::FileManager::defaultManager();
    const auto folder = localDataCacheFolderPath();
    auto entries = files.contentsOfDirectory(folder);
    if (entries.isFailure()) {
        logStoreFailure("LocalCacheManager: Failed to clear LocalDataCache directory: " + entries.error().message,
                        "clearAll()", __LINE__);
        return;
    }
    for (const auto& name : entries.value()) {
        const auto path = appendingPathComponent(folder, name);
        if (platform::URL::fileURL(path).pathExtension() != "plist") continue;
        const auto type = std::find_if(cleared.begin(), cleared.end(),
                                       [&](const auto& entry) { return filePath(entry.first) == path; });
        // A property list that belongs to no type has no order numbers, so it is deleted outright.
        if (type == cleared.end()) {
            files.removeItem(path);
        } else {
            fileOf(type->first).remove(path, deleteOrder(type->second));
        }
    }
}

platform::FileGenerations& LocalCacheManager::fileOf(LocalCacheType type) {
    // The enumerator's value is the index, so files_ needs one element per type; a new type means
    // a larger array.
    return files_[static_cast<std::size_t>(type)];
}

// An empty block on a serial queue runs after all blocks queued before it. Called from a block of
// that same queue, this would wait for itself.
void LocalCacheManager::waitForWrites() { writeQueue_->sync([] {}); }

} // namespace kestrevane
