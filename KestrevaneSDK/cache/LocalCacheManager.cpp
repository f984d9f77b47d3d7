#include "KestrevaneSDK/cache/LocalCacheManager.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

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
    static auto* managers = new std::vector<std::shared_ptr<LocalCacheManager>>();
    return *managers;
}

} // namespace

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
    if (!storeManagers().empty()) storeManagers().back()->stopObserving();
    auto manager = std::make_shared<LocalCacheManager>();
    manager->start();
    storeManagers().push_back(std::move(manager));
}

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
    markForWrite(type);
}

void LocalCacheManager::remove(const std::string& key, LocalCacheType type) {
    std::unique_lock guard(storesLock_);
    const auto found = caches_.find(type);
    if (found == caches_.end() || !found->second.base) return;
    auto& state = found->second;
    if (!state.pending.contains(key) && !state.base->contains(key)) return;
    if (state.held) {
        // The writer still reads the store: the type goes on with a copy of its own (sets that
        // waited included), and the writer's fold leaves it alone.
        auto copy = std::make_shared<Store>(*state.base);
        for (auto& [pendingKey, value] : state.pending) (*copy)[pendingKey] = std::move(value);
        state = StoreState{std::move(copy), {}, false};
    }
    state.base->erase(key);
    markForWrite(type);
}

void LocalCacheManager::markForWrite(LocalCacheType type) {
    marked_.insert(type);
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
    for (auto type : allLocalCacheTypes()) caches_[type] = StoreState{std::make_shared<Store>(), {}, false};
    marked_.clear();
    // Queued while the stores are held: behind any write already asked for, ahead of any later.
    writeQueue_->async([] { deletePropertyLists(); });
}

void LocalCacheManager::saveAllCaches() {
    writeQueue_->sync([this] {
        std::vector<LocalCacheType> present;
        {
            std::unique_lock guard(storesLock_);
            marked_.clear();
            for (const auto& [type, state] : caches_) present.push_back(type);
        }
        writeStores(present);
    });
}

// ---- files (on the writer queue) ---------------------------------------------------------------

void LocalCacheManager::writeMarked() {
    std::vector<LocalCacheType> types;
    {
        std::unique_lock guard(storesLock_);
        types.assign(marked_.begin(), marked_.end());
        marked_.clear();
        writeScheduled_ = false;
    }
    writeStores(types);
}

void LocalCacheManager::writeStores(const std::vector<LocalCacheType>& types) {
    if (types.empty()) return;
    // The stores as they are now, read without the lock while their documents are made; sets
    // made meanwhile wait beside them and are folded in afterwards.
    std::vector<std::pair<LocalCacheType, std::shared_ptr<const Store>>> stores;
    {
        std::unique_lock guard(storesLock_);
        for (auto type : types) {
            const auto state = caches_.find(type);
            if (state == caches_.end() || !state->second.base) {
                stores.emplace_back(type, nullptr);
                continue;
            }
            state->second.held = true;
            stores.emplace_back(type, state->second.base);
        }
    }
    for (auto& [type, store] : stores) {
        const auto document = platform::PlistXML::encode(store ? *store : Store());
        {
            std::unique_lock guard(storesLock_);
            const auto state = caches_.find(type);
            if (store && state != caches_.end() && state->second.base == store) {
                auto& [base, pending, held] = state->second;
                for (auto& [key, value] : pending) (*base)[key] = std::move(value);
                pending.clear();
                held = false;
            }
            store.reset();
        }
        save(document, type);
    }
}

void LocalCacheManager::save(const Result<Data, std::string>& document, LocalCacheType type) {
    ensureFile(type);
    if (document.isFailure()) {
        logStoreFailure("LocalCacheManager: Failed to save cache for " + rawValue(type) + ": " + document.error(),
                        "save(_:type:)", __LINE__);
        return;
    }
    platform::FileError error;
    if (!platform::FileManager::defaultManager().writeData(document.value(), filePath(type), true, &error)) {
        logStoreFailure("LocalCacheManager: Failed to save cache for " + rawValue(type) + ": " + error.message,
                        "save(_:type:)", __LINE__);
    }
}

void LocalCacheManager::ensureFile(LocalCacheType type) {
    auto& files = platform::FileManager::defaultManager();
    const auto path = filePath(type);
    if (files.fileExists(path)) return;
    platform::FileError error;
    const auto folder = localDataCacheFolderPath();
    bool made = files.fileExists(folder) || files.createDirectory(folder, true, &error);
    if (made) {
        auto empty = platform::PlistXML::encode(Store());
        made = empty.isSuccess() && files.writeData(empty.value(), path, true, &error);
    }
    if (!made) {
        logStoreFailure("LocalCacheManager: Failed to create empty plist for " + rawValue(type) + ": " + error.message,
                        "ensureFile(for:)", __LINE__);
    }
}

void LocalCacheManager::deletePropertyLists() {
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
        if (platform::URL::fileURL(path).pathExtension() == "plist") files.removeItem(path);
    }
}

void LocalCacheManager::waitForWrites() { writeQueue_->sync([] {}); }

} // namespace kestrevane
