#include "KestrevaneSDK/cache/LocalCacheManager.h"

#include <cstdio>
#include <mutex>
#include <utility>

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

// The stores' console lines go to standard output whatever the logging switch says.
void printStoreLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

platform::PlistValue storeDocument(const std::map<std::string, std::string>& store) {
    platform::PlistValue::Dictionary dictionary;
    for (const auto& [key, value] : store) dictionary.emplace(key, platform::PlistValue(value));
    return platform::PlistValue(std::move(dictionary));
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
    static const std::vector<LocalCacheType> types{LocalCacheType::story, LocalCacheType::game, LocalCacheType::iam,
                                                   LocalCacheType::banner};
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
    : queue_(platform::DispatchQueue::create("com.localCacheManager.queue",
                                             platform::DispatchQueue::Attributes::concurrent)),
      writeQueue_(platform::DispatchQueue::create("com.localCacheManager.writeQueue",
                                                  platform::DispatchQueue::Attributes::serial)) {}

LocalCacheManager::~LocalCacheManager() = default;

void LocalCacheManager::start() {
    auto& files = platform::FileManager::defaultManager();
    const auto folder = localDataCacheFolderPath();
    platform::FileError error;
    if (!files.fileExists(folder) && !files.createDirectory(folder, true, &error)) {
        printStoreLine("LocalCacheManager: Failed to create LocalDataCache directory: " + error.message);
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
    return appendingPathComponent(appendingPathComponent(cachesDirectoryPaths().front(), "Kestrevane"), kStoresFolder);
}

std::string LocalCacheManager::filePath(LocalCacheType type) {
    return appendingPathComponent(localDataCacheFolderPath(), "LocalCache_" + rawValue(type) + ".plist");
}

// ---- memory -----------------------------------------------------------------------------------

void LocalCacheManager::set(const std::string& value, const std::string& key, LocalCacheType type) {
    const std::weak_ptr<LocalCacheManager> weak = weak_from_this();
    queue_->asyncBarrier([weak, value, key, type] {
        auto self = weak.lock();
        if (!self) return;
        self->caches_[type][key] = value;
        self->marked_.insert(type);
        if (self->writeScheduled_) return;
        self->writeScheduled_ = true;
        self->writeQueue_->async([weak] {
            if (auto manager = weak.lock()) manager->writeMarked();
        });
    });
}

std::optional<std::string> LocalCacheManager::get(const std::string& key, LocalCacheType type) const {
    return queue_->sync([&]() -> std::optional<std::string> {
        const auto store = caches_.find(type);
        if (store == caches_.end()) return std::nullopt;
        const auto found = store->second.find(key);
        if (found == store->second.end()) return std::nullopt;
        return found->second;
    });
}

void LocalCacheManager::clearAll() {
    const std::weak_ptr<LocalCacheManager> weak = weak_from_this();
    queue_->asyncBarrier([weak] {
        auto self = weak.lock();
        if (!self) return;
        for (auto type : allLocalCacheTypes()) self->caches_[type] = Store();
        self->marked_.clear();
        // Behind any write already under way: its file goes too.
        self->writeQueue_->async([] { deletePropertyLists(); });
    });
}

void LocalCacheManager::saveAllCaches() {
    // Changes asked for before this call (a clearAll's deletion among them) reach the writer
    // queue first.
    queue_->syncBarrier([] {});
    writeQueue_->sync([this] {
        auto stores = queue_->syncBarrier([this] {
            marked_.clear();
            return caches_;
        });
        for (const auto& [type, store] : stores) save(store, type);
    });
}

// ---- files (on the writer queue) ---------------------------------------------------------------

void LocalCacheManager::writeMarked() {
    auto stores = queue_->syncBarrier([this] {
        std::map<LocalCacheType, Store> marked;
        for (auto type : marked_) marked.emplace(type, caches_[type]);
        marked_.clear();
        writeScheduled_ = false;
        return marked;
    });
    for (const auto& [type, store] : stores) save(store, type);
}

void LocalCacheManager::save(const Store& store, LocalCacheType type) {
    ensureFile(type);
    auto document = platform::PlistXML::encode(storeDocument(store));
    if (document.isFailure()) {
        printStoreLine("LocalCacheManager: Failed to save cache for " + rawValue(type) + ": " + document.error());
        return;
    }
    platform::FileError error;
    if (!platform::FileManager::defaultManager().writeData(document.value(), filePath(type), true, &error)) {
        printStoreLine("LocalCacheManager: Failed to save cache for " + rawValue(type) + ": " + error.message);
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
        auto empty = platform::PlistXML::encode(platform::PlistValue(platform::PlistValue::Dictionary{}));
        made = empty.isSuccess() && files.writeData(empty.value(), path, true, &error);
    }
    if (!made) printStoreLine("LocalCacheManager: Failed to create empty plist for " + rawValue(type) + ": " + error.message);
}

void LocalCacheManager::deletePropertyLists() {
    auto& files = platform::FileManager::defaultManager();
    const auto folder = localDataCacheFolderPath();
    auto entries = files.contentsOfDirectory(folder);
    if (entries.isFailure()) {
        printStoreLine("LocalCacheManager: Failed to clear LocalDataCache directory: " + entries.error().message);
        return;
    }
    for (const auto& name : entries.value()) {
        const auto path = appendingPathComponent(folder, name);
        if (platform::URL::fileURL(path).pathExtension() == "plist") files.removeItem(path);
    }
}

void LocalCacheManager::waitForWrites() {
    queue_->syncBarrier([] {});
    writeQueue_->sync([] {});
}

} // namespace kestrevane
