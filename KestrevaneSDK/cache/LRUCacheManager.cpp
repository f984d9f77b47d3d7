#include "KestrevaneSDK/cache/LRUCacheManager.h"

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <utility>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileGenerations.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/PlistXML.h"
#include "KestrevaneSDK/platform/foundation/TextHash.h"
#include "KestrevaneSDK/util/DiskStatus.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

constexpr const char* kLRUIndexName = "LRUCache.plist";

bool isRecordable(const CacheObject& object) {
    return isSafeCacheFileName(object.fileName) && platform::isXMLText(object.key) &&
           platform::isXMLText(object.linkKey) && platform::isXMLText(object.fileName);
}

platform::PlistValue lruIndexDocument(const std::vector<CacheObject>& entries) {
    platform::PlistValue::Array items;
    items.reserve(entries.size());
    for (const auto& entry : entries) {
        platform::PlistValue::Dictionary item;
        item.emplace("key", entry.key);
        item.emplace("linkKey", entry.linkKey);
        item.emplace("fileName", entry.fileName);
        item.emplace("size", entry.size);
        item.emplace("date", platform::PlistValue::Date{entry.date});
        items.emplace_back(std::move(item));
    }
    return platform::PlistValue(std::move(items));
}

// The entries of an index document; nothing when one element lacks a field or has a field of
// another type. Entries with names that must not be used are dropped; of repeated keys the
// first is kept.
std::optional<std::vector<CacheObject>> lruEntriesFromDocument(const platform::PlistValue& document) {
    const auto* items = document.asArray();
    if (!items) return std::nullopt;
    std::vector<CacheObject> entries;
    entries.reserve(items->size());
    std::unordered_map<std::string, bool> seen;
    for (const auto& item : *items) {
        const auto* fields = item.asDictionary();
        if (!fields) return std::nullopt;
        auto field = [&](const char* name) -> const platform::PlistValue* {
            const auto found = fields->find(name);
            return found == fields->end() ? nullptr : &found->second;
        };
        const auto* key = field("key");
        const auto* linkKey = field("linkKey");
        const auto* fileName = field("fileName");
        const auto* size = field("size");
        const auto* date = field("date");
        if (!key || !key->isString() || !linkKey || !linkKey->isString() || !fileName || !fileName->isString() ||
            !size || !size->isInteger() || !date || !date->isDate()) {
            return std::nullopt;
        }
        CacheObject entry{*key->asString(), *linkKey->asString(), *fileName->asString(), *size->asInteger(),
                          date->asDate()->secondsSince1970};
        if (!isSafeCacheFileName(entry.fileName)) continue;
        if (!seen.emplace(entry.key, true).second) continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// True when `path` is a folder itself, not a link to one.
bool isOwnFolder(const std::string& path) {
    const auto attributes = platform::FileManager::defaultManager().attributesOfItem(path);
    return attributes.isSuccess() && attributes.value().type == platform::FileType::directory;
}

// Removes the files directly inside `folder` that no entry names: what a process ended between
// writing a file and recording it, or while saving the index (its temporary file), left behind.
// Plain files and links are removed (a link itself, never what it points to); folders inside
// it belong to others and stay, and so do the indexes' names. Nothing is removed when the
// folder, or the library's folder holding it, is a link.
void removeUnrecordedFiles(const std::string& folder, const std::vector<CacheObject>& entries) {
    auto& files = platform::FileManager::defaultManager();
    if (!isOwnFolder(NSFileManager::sdkCachePath()) || !isOwnFolder(folder)) return;
    const auto names = files.contentsOfDirectory(folder);
    if (names.isFailure()) return;
    std::unordered_set<std::string_view> recorded;
    recorded.reserve(entries.size());
    for (const auto& entry : entries) recorded.insert(entry.fileName);
    for (const auto& name : names.value()) {
        if (recorded.count(name) || !isSafeCacheFileName(name)) continue;
        const auto path = appendingPathComponent(folder, name);
        const auto attributes = files.attributesOfItem(path);
        if (attributes.isFailure()) continue;
        const auto type = attributes.value().type;
        if (type == platform::FileType::regular || type == platform::FileType::symbolicLink) files.removeItem(path);
    }
}

} // namespace

struct LRUCacheManager::Impl {
    using Order = std::list<CacheObject>;

    SizeOf sizeOf;
    mutable std::mutex lock;
    Order order; // front: most recently used
    std::unordered_map<std::string, Order::iterator, platform::TextHash, std::equal_to<>> byKey;

    // The folder's size, measured for `measuredFolder`; `fileBytes` holds what each file
    // directly inside it counts for.
    bool measured = false;
    std::string measuredFolder;
    std::int64_t folderBytes = 0;
    std::unordered_map<std::string, std::int64_t> fileBytes;
    // The walks of the folder under way (each without the lock), and the files (folder, name)
    // counted again meanwhile, which the walk that installs its measure counts once more.
    int walks = 0;
    std::vector<std::pair<std::string, std::string>> recountedDuringWalks;

    bool savePending = false;
    // Counts the snapshots saves take, so that the index file keeps the latest one whichever
    // save finishes last.
    std::uint64_t snapshots = 0;
    platform::FileGenerations index;
    std::shared_ptr<platform::DispatchQueue> saveQueue =
        platform::DispatchQueue::create("com.kestrevane.lrucache.index", platform::DispatchQueue::Attributes::serial,
                                        platform::DispatchQueue::QoS::utility);

    std::int64_t bytesOf(const platform::FileAttributes& attributes) const {
        return sizeOf ? sizeOf(attributes) : static_cast<std::int64_t>(attributes.allocatedSize);
    }

    // ---- entries (lock held) ------------------------------------------------------------
    // Records `object` (replacing the entry of its key) on top with the current time.
    void putOnTop(CacheObject object) {
        object.date = platform::Clock::shared().now();
        if (auto found = byKey.find(object.key); found != byKey.end()) {
            *found->second = std::move(object);
            order.splice(order.begin(), order, found->second);
            return;
        }
        order.push_front(std::move(object));
        byKey.emplace(order.front().key, order.begin());
    }
    // Moves an entry on top with the current time.
    void touch(Order::iterator entry) { touch(entry, platform::Clock::shared().now()); }
    void touch(Order::iterator entry, double now) {
        entry->date = now;
        order.splice(order.begin(), order, entry);
    }
    std::optional<CacheObject> erase(const std::string& key) {
        const auto found = byKey.find(key);
        if (found == byKey.end()) return std::nullopt;
        CacheObject removed = std::move(*found->second);
        order.erase(found->second);
        byKey.erase(found);
        return removed;
    }

    // ---- folder size ------------------------------------------------------------------------
    struct Measure {
        std::int64_t bytes = 0;
        std::unordered_map<std::string, std::int64_t> files;
    };
    // The size of `folder` and of each file directly inside it, walked without the lock.
    Measure walk(const std::string& folder) const {
        Measure measure;
        platform::FileManager::defaultManager().enumerate(
            folder, [&](const std::string& relativePath, const platform::FileAttributes& attributes) {
                if (attributes.type == platform::FileType::directory) return true;
                const auto bytes = bytesOf(attributes);
                measure.bytes += bytes;
                if (relativePath.find('/') == std::string::npos) measure.files[relativePath] = bytes;
                return true;
            });
        return measure;
    }
    // Measures `folder` unless it is measured (the lock not held): the walk runs without the
    // lock; of walks made at once, the first to end is kept, with the files counted again
    // while it walked counted once more.
    void measure(const std::string& folder) {
        {
            std::lock_guard guard(lock);
            if (measured && measuredFolder == folder) return;
            ++walks;
        }
        Measure made = walk(folder);
        std::lock_guard guard(lock);
        --walks;
        if (!measured || measuredFolder != folder) {
            measured = true;
            measuredFolder = folder;
            folderBytes = made.bytes;
            fileBytes = std::move(made.files);
            for (const auto& [where, name] : recountedDuringWalks) {
                if (where == folder) recount(folder, name);
            }
        }
        if (walks == 0) recountedDuringWalks.clear();
    }
    // Counts the file `name` as it is on disk now (lock held).
    void recount(const std::string& folder, const std::string& name) {
        if (walks > 0) recountedDuringWalks.emplace_back(folder, name);
        if (!measured || measuredFolder != folder) return;
        auto attributes = platform::FileManager::defaultManager().attributesOfItem(appendingPathComponent(folder, name));
        const std::int64_t now =
            attributes.isSuccess() && attributes.value().type == platform::FileType::regular ? bytesOf(attributes.value()) : 0;
        const auto known = fileBytes.find(name);
        folderBytes += now - (known == fileBytes.end() ? 0 : known->second);
        if (now > 0) {
            fileBytes[name] = now;
        } else if (known != fileBytes.end()) {
            fileBytes.erase(known);
        }
    }
    // Counts the file of an entry removed as deleted and adds it to `doomed`, the files the
    // caller deletes once it let go of the lock (lock held).
    void doom(const std::string& fileName, std::vector<std::string>& doomed) {
        if (!isSafeCacheFileName(fileName)) return;
        if (const auto known = fileBytes.find(fileName); known != fileBytes.end()) {
            folderBytes -= known->second;
            fileBytes.erase(known);
        }
        doomed.push_back(fileName);
    }
    // Deletes the files `doom` gave (the lock not held), then counts them again as they are.
    void deleteFiles(const std::string& folder, const std::vector<std::string>& doomed) {
        if (doomed.empty()) return;
        auto& files = platform::FileManager::defaultManager();
        if (!files.isDirectory(folder)) return;
        for (const auto& fileName : doomed) {
            const auto path = appendingPathComponent(folder, fileName);
            if (files.fileExists(path)) files.removeItem(path);
        }
        std::lock_guard guard(lock);
        for (const auto& fileName : doomed) recount(folder, fileName);
    }
    // Removes the bottom entry's group until the folder fits, keeping `keep`; the files of the
    // removed entries go to `doomed` (lock held).
    void trim(std::int64_t limit, const std::string& keep, std::vector<std::string>& doomed) {
        while (folderBytes > limit && !order.empty()) {
            const std::string linkKey = order.back().linkKey;
            if (order.back().key == keep) break; // nothing else is left to remove
            std::vector<CacheObject> group;
            for (const auto& entry : order) {
                if (entry.linkKey == linkKey && entry.key != keep) group.push_back(entry);
            }
            for (const auto& member : group) {
                if (erase(member.key)) doom(member.fileName, doomed);
            }
        }
    }

    // ---- index ----------------------------------------------------------------------------
    std::vector<CacheObject> snapshot() const { return std::vector<CacheObject>(order.begin(), order.end()); }

    // A scheduled save runs on `saveQueue`, a save made now on the calling thread; either
    // writes the entries as they were when it began, unless a save that began later has
    // written its own already. A save made now writes into the cache folder, creating it when
    // missing. A scheduled save writes into the folder the additions were recorded for, and
    // only while it exists: one deleted meanwhile (the caches cleared, even while the save
    // writes) is not brought back and is no error, and a caches folder that changed since does
    // not receive entries of the old one.
    void save(const std::optional<std::string>& scheduledFolder) {
        std::vector<CacheObject> entries;
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(lock);
            savePending = false;
            entries = snapshot();
            generation = ++snapshots;
        }
        const std::string folder = scheduledFolder.value_or(NSFileManager::lruCacheFolderPath());
        if (!scheduledFolder) {
            NSFileManager::createFolderIfNeeded(folder);
        } else if (!platform::FileManager::defaultManager().isDirectory(folder)) {
            return;
        }
        const auto document = platform::PlistXML::encode(lruIndexDocument(entries));
        platform::FileError error;
        if (document.isFailure()) {
            logError(KSVLogLevel::cache, document.error(), "updatePlist()", __LINE__);
            return;
        }
        if (!index.write(document.value(), appendingPathComponent(folder, kLRUIndexName), generation, &error)) {
            // Cleared on another thread between the check above and the write (its temporary
            // file went with the folder, which a save made now may have made again since).
            if (scheduledFolder && (error.code == platform::FileErrorCode::notFound ||
                                    !platform::FileManager::defaultManager().isDirectory(folder))) {
                return;
            }
            logError(KSVLogLevel::cache, error.message, "updatePlist()", __LINE__);
            return;
        }
        std::lock_guard guard(lock);
        recount(folder, kLRUIndexName);
    }

    // One save per main-queue turn: the first addition of a turn queues a hop through the main
    // queue; the save itself runs on `saveQueue`. A hop dropped with the main queue's pending
    // work lets the next addition schedule again.
    struct SaveHop {
        explicit SaveHop(std::shared_ptr<Impl> impl) : impl(std::move(impl)) {}
        SaveHop(const SaveHop&) = delete;
        SaveHop& operator=(const SaveHop&) = delete;
        std::shared_ptr<Impl> impl;
        bool ran = false;
        ~SaveHop() {
            if (ran) return;
            std::lock_guard guard(impl->lock);
            impl->savePending = false;
        }
    };
    static void scheduleSave(const std::shared_ptr<Impl>& impl, const std::string& folder) {
        {
            std::lock_guard guard(impl->lock);
            if (impl->savePending) return;
            impl->savePending = true;
        }
        // Made in place: a copy going away would count as a dropped hop and let every later
        // addition of the turn schedule a save of its own.
        auto hop = std::make_shared<SaveHop>(impl);
        platform::MainQueue::shared().async([hop, folder] {
            hop->ran = true;
            auto target = hop->impl;
            target->saveQueue->async([target, folder] { target->save(folder); });
        });
    }
};

LRUCacheManager& LRUCacheManager::shared() {
    // Never destroyed: downloads finishing while the process exits may still record files.
    static LRUCacheManager* manager = [] {
        auto* made = new LRUCacheManager();
        made->restore();
        return made;
    }();
    return *manager;
}

LRUCacheManager::LRUCacheManager(SizeOf sizeOf) : impl_(std::make_shared<Impl>()) { impl_->sizeOf = std::move(sizeOf); }

LRUCacheManager::~LRUCacheManager() = default;

void LRUCacheManager::restore() {
    auto& files = platform::FileManager::defaultManager();
    const std::string folder = NSFileManager::lruCacheFolderPath();
    if (!files.isDirectory(folder)) return;
    const std::string indexPath = appendingPathComponent(folder, kLRUIndexName);
    if (files.fileExists(indexPath)) {
        auto bytes = files.contents(indexPath);
        if (bytes.isSuccess()) {
            auto document = platform::PlistXML::decode(bytes.value());
            auto entries = document.isSuccess() ? lruEntriesFromDocument(document.value()) : std::nullopt;
            if (entries) {
                // Files the index does not name are nobody's: they would only take up room.
                removeUnrecordedFiles(folder, *entries);
                std::lock_guard guard(impl_->lock);
                impl_->order.assign(entries->begin(), entries->end());
                impl_->byKey.clear();
                for (auto it = impl_->order.begin(); it != impl_->order.end(); ++it) impl_->byKey[it->key] = it;
                impl_->measured = false;
                return;
            }
        }
    }
    // Without a usable index nothing tells which files belong to whom: start afresh.
    files.removeItem(folder);
    {
        std::lock_guard guard(impl_->lock);
        impl_->order.clear();
        impl_->byKey.clear();
        impl_->measured = false;
    }
    platform::NotificationCenter::defaultCenter().post(NotificationNames::CacheCleared);
    updatePlist();
}

std::vector<CacheObject> LRUCacheManager::entries() const {
    std::lock_guard guard(impl_->lock);
    return impl_->snapshot();
}

std::size_t LRUCacheManager::count() const {
    std::lock_guard guard(impl_->lock);
    return impl_->order.size();
}

void LRUCacheManager::removeAllEntries() {
    std::lock_guard guard(impl_->lock);
    impl_->order.clear();
    impl_->byKey.clear();
    impl_->measured = false;
}

void LRUCacheManager::add(const CacheObject& object) {
    if (!isRecordable(object)) return;
    const std::string folder = NSFileManager::lruCacheFolderPath();
    impl_->measure(folder);
    std::int64_t limit = sizeLimit;
    if (const auto free = DiskStatus::freeDiskSpace(); free && *free < sizeLimit) limit = *free;
    std::vector<std::string> doomed;
    {
        std::lock_guard guard(impl_->lock);
        impl_->putOnTop(object);
        impl_->recount(folder, object.fileName);
        // Not measured when the entries were forgotten meanwhile: the next addition measures.
        const bool counted = impl_->measured && impl_->measuredFolder == folder;
        if (counted && impl_->folderBytes > limit) impl_->trim(limit, object.key, doomed);
    }
    impl_->deleteFiles(folder, doomed);
    Impl::scheduleSave(impl_, folder);
}

std::optional<CacheObject> LRUCacheManager::object(const std::string& forKey) {
    std::lock_guard guard(impl_->lock);
    const auto found = impl_->byKey.find(forKey);
    if (found == impl_->byKey.end()) return std::nullopt;
    CacheObject before = *found->second;
    impl_->touch(found->second);
    return before;
}

std::vector<bool> LRUCacheManager::touchObjects(const std::vector<std::string_view>& keys) {
    std::vector<bool> found;
    found.reserve(keys.size());
    const double now = platform::Clock::shared().now();
    std::lock_guard guard(impl_->lock);
    for (const auto key : keys) {
        const auto entry = impl_->byKey.find(key);
        found.push_back(entry != impl_->byKey.end());
        if (entry != impl_->byKey.end()) impl_->touch(entry->second, now);
    }
    return found;
}

void LRUCacheManager::removeObjects(const std::string& fileNameContaining) {
    removeObjectsMatching([&](const CacheObject& entry) {
        return entry.fileName.find(fileNameContaining) != std::string::npos;
    });
}

void LRUCacheManager::removeObjectsMatching(const std::function<bool(const CacheObject&)>& matching) {
    const std::string folder = NSFileManager::lruCacheFolderPath();
    auto& files = platform::FileManager::defaultManager();
    std::vector<CacheObject> matches;
    {
        std::lock_guard guard(impl_->lock);
        for (const auto& entry : impl_->order) {
            if (matching(entry)) matches.push_back(entry);
        }
    }
    // The files are deleted without the lock; an entry goes with its file, unless it was
    // recorded again meanwhile for another file.
    std::vector<CacheObject> deleted;
    for (auto& entry : matches) {
        if (!isSafeCacheFileName(entry.fileName)) continue;
        const auto path = appendingPathComponent(folder, entry.fileName);
        if (!files.fileExists(path)) continue; // the entry of a missing file stays
        files.removeItem(path);
        deleted.push_back(std::move(entry));
    }
    if (deleted.empty()) return;
    std::lock_guard guard(impl_->lock);
    for (const auto& entry : deleted) {
        impl_->recount(folder, entry.fileName);
        const auto found = impl_->byKey.find(entry.key);
        if (found != impl_->byKey.end() && found->second->fileName == entry.fileName) impl_->erase(entry.key);
    }
}

void LRUCacheManager::remove(const CacheObject& object, bool entryOnly) {
    const std::string folder = NSFileManager::lruCacheFolderPath();
    std::vector<std::string> doomed;
    {
        std::lock_guard guard(impl_->lock);
        if (entryOnly) {
            impl_->erase(object.key);
            return;
        }
        std::vector<CacheObject> group;
        for (const auto& entry : impl_->order) {
            if (entry.linkKey == object.linkKey) group.push_back(entry);
        }
        for (const auto& member : group) {
            if (impl_->erase(member.key)) impl_->doom(member.fileName, doomed);
        }
    }
    impl_->deleteFiles(folder, doomed);
}

void LRUCacheManager::updatePlist() { impl_->save(std::nullopt); }

} // namespace kestrevane
