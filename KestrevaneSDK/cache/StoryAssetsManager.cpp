/*
 * Keeps a folder of downloaded files in line with a list of names, addresses and SHA-1 digests.
 * setAssets compares the list with the digests recorded in the user defaults and starts one pass
 * of downloads for what differs. Each usable answer goes from the session's queue to the file
 * queue, where it is hashed and written, then to the main queue, which records it and counts the
 * pass down. checkingAssets compares the files themselves first and then takes the same path.
 * State, running downloads and known digests have no lock and belong to the main queue; the list
 * and the observers are locked.
 */
#include "KestrevaneSDK/cache/StoryAssetsManager.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/DownloadRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// Given to each asset's request separately, so a pass of many assets may take longer than this.
constexpr double kAssetDownloadTimeout = 15;


// Letter case is ignored, so a listed "AB12" matches a computed "ab12". The length test only
// spares the conversion.
bool sameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && platform::asciiLowercased(a) == platform::asciiLowercased(b);
}

// Replaces the whole stored dictionary, so a caller has to start from the records read just
// before, or the other assets lose theirs.
void writeAssetRecords(const std::map<std::string, std::string>& records) {
    platform::PlistValue::Dictionary dictionary;
    for (const auto& [name, digest] : records) dictionary.emplace(name, platform::PlistValue(digest));
    platform::UserDefaults::standard().set(platform::PlistValue(std::move(dictionary)), StoryAssetsManager::recordKey);
}

std::mutex& assetManagersLock() {
    static std::mutex lock;
    return lock;
}
// Every shared manager ever made; a replaced one stays alive for work still holding it.
std::vector<std::shared_ptr<StoryAssetsManager>>& assetManagers() {
    static auto* managers = new std::vector<std::shared_ptr<StoryAssetsManager>>();
    return *managers;
}

} // namespace

// One download pass. `dropped` is read off the main queue; the rest is main-queue state.
struct StoryAssetsManager::Pass {
    /// Cancelled or superseded: what its downloads bring is not kept.
    std::atomic<bool> dropped{false};
    /// A later pass replaced it: nothing it does changes the state.
    bool superseded = false;
    // Set by the first download that brings nothing to keep, so a pass reports failure once
    // however many of its downloads fail.
    bool failed = false;
    std::size_t pending = 0;
};

std::string description(StoryAssetsState state) {
    switch (state) {
        case StoryAssetsState::idle: return "idle";
        case StoryAssetsState::process: return "process";
        case StoryAssetsState::complete: return "complete";
        case StoryAssetsState::cancel: return "cancel";
        case StoryAssetsState::failure: return "failure";
    }
    return "idle";
}

StoryAssetsManager& StoryAssetsManager::shared() {
    std::lock_guard guard(assetManagersLock());
    if (assetManagers().empty()) assetManagers().push_back(std::make_shared<StoryAssetsManager>());
    return *assetManagers().back();
}

void StoryAssetsManager::resetShared() {
    std::lock_guard guard(assetManagersLock());
    assetManagers().push_back(std::make_shared<StoryAssetsManager>());
}

struct StoryAssetsManager::RunningDownload {
    // Unique across passes: two passes can fetch the same file name, and each outcome must take
    // out its own entry only.
    std::uint64_t id = 0;
    std::shared_ptr<platform::URLSessionDataTask> task;
    std::shared_ptr<Pass> pass;
};

// A digest together with the attributes the file had when it was hashed. While all four stay the
// same, the file is not read again.
struct StoryAssetsManager::KnownDigest {
    std::uint64_t fileNumber = 0;
    std::uint64_t systemNumber = 0;
    std::uint64_t size = 0;
    double modificationDate = 0;
    std::string digest;
};

struct StoryAssetsManager::ObserverEntry {
    ObserverToken token = 0;
    // Shared, so a callback picked under the lock stays alive during its call even if it removes
    // itself.
    std::shared_ptr<const StateObserver> observer;
};

struct StoryAssetsManager::Impl {
    std::vector<ObserverEntry> observers;
    std::vector<RunningDownload> currentTasks;
    std::map<std::string, KnownDigest> digests;
};

StoryAssetsManager::StoryAssetsManager()
    : impl_(new Impl()),
      fileQueue_(platform::DispatchQueue::create("com.kestrevane.storyAssets.files",
                                                 platform::DispatchQueue::Attributes::serial)) {}

StoryAssetsManager::~StoryAssetsManager() = default;

std::size_t StoryAssetsManager::runningDownloadCount() const { return impl_->currentTasks.size(); }

std::size_t StoryAssetsManager::stateObserverCount() const {
    std::lock_guard guard(observersLock_);
    return impl_->observers.size();
}

std::string StoryAssetsManager::folderPath() { return NSFileManager::storyAssetsFolderPath(); }

std::vector<StoryAsset> StoryAssetsManager::assets() const {
    std::lock_guard guard(assetsLock_);
    return assets_;
}

std::optional<StoryAsset> StoryAssetsManager::asset(const std::string& filename) const {
    std::lock_guard guard(assetsLock_);
    // The first entry wins when the list names a file twice. A copy is returned because the list
    // may be replaced once the lock is released.
    for (const auto& item : assets_) {
        if (item.filename == filename) return item;
    }
    return std::nullopt;
}

StoryAssetsManager::ObserverToken StoryAssetsManager::addStateObserver(StateObserver observer) {
    // Tokens start at 1, so 0 means that nothing was registered, and removing it has no effect.
    if (!observer) return 0;
    static std::atomic<ObserverToken> nextToken{1};
    const ObserverToken token = nextToken.fetch_add(1);
    std::lock_guard guard(observersLock_);
    impl_->observers.push_back({token, std::make_shared<const StateObserver>(std::move(observer))});
    return token;
}

void StoryAssetsManager::removeStateObserver(ObserverToken token) {
    std::lock_guard guard(observersLock_);
    std::erase_if(impl_->observers, [token](const ObserverEntry& entry) { return entry.token == token; });
}

void StoryAssetsManager::setState(StoryAssetsState state) {
    state_ = state;
    // Each call counts as a change, even to the same state. Say observer 1 answers change 5 by
    // calling cancel(): the inner call tells everyone change 6, and the outer loop then stops, so
    // observer 2 does not hear the older state last.
    const std::uint64_t change = ++stateChanges_;
    // Observers may add or remove observers, or change the state, while they are told: the round
    // goes by the tokens registered when it began, each looked up again before its call.
    std::vector<ObserverToken> tokens;
    {
        std::lock_guard guard(observersLock_);
        tokens.reserve(impl_->observers.size());
        for (const auto& entry : impl_->observers) tokens.push_back(entry.token);
    }
    for (const auto token : tokens) {
        if (stateChanges_ != change) return; // a newer state has been told already
        std::shared_ptr<const StateObserver> observer;
        {
            std::lock_guard guard(observersLock_);
            for (const auto& entry : impl_->observers) {
                if (entry.token == token) observer = entry.observer;
            }
        }
        // Called without the lock, which addStateObserver and removeStateObserver need when an
        // observer calls them.
        if (observer) (*observer)(state);
    }
}

// ---- record ---------------------------------------------------------------------------------

std::map<std::string, std::string> StoryAssetsManager::storedAssetRecords() {
    std::map<std::string, std::string> records;
    auto stored = platform::UserDefaults::standard().dictionary(recordKey);
    if (!stored) return records;
    for (const auto& [name, value] : *stored) {
        const auto* digest = value.asString();
        // One value that is not text makes the whole record count as empty, so every listed asset
        // is downloaded again.
        if (!digest) return {};
        records.emplace(name, *digest);
    }
    return records;
}

void StoryAssetsManager::storeRecord(const StoryAsset& asset) {
    auto records = storedAssetRecords();
    records[asset.filename] = asset.sha1;
    writeAssetRecords(records);
}

void StoryAssetsManager::removeStoredRecord(const StoryAsset& asset) {
    auto records = storedAssetRecords();
    // The defaults are written only when an entry was really taken out.
    if (records.erase(asset.filename) > 0) writeAssetRecords(records);
}

// ---- the list ---------------------------------------------------------------------------------

void StoryAssetsManager::setAssets(std::vector<StoryAsset> assets) {
    std::vector<StoryAsset> listed;
    listed.reserve(assets.size());
    for (auto& item : assets) {
        // The name becomes the last component of a path in the assets folder; one with a separator
        // in it could lead elsewhere.
        if (!isSafePathComponent(item.filename)) {
            logError(KSVLogLevel::cache, "Asset fileName - " + item.filename + " is not one plain file name; skipped",
                     "setAssets(_:)", __LINE__);
            continue;
        }
        listed.push_back(std::move(item));
    }
    {
        std::lock_guard guard(assetsLock_);
        assets_ = listed;
    }
    const auto records = storedAssetRecords();
    std::vector<StoryAsset> missing;
    for (const auto& item : listed) {
        const auto record = records.find(item.filename);
        // Only the record is compared here, not the file. With records a=11 and b=22 and a list of
        // a=11, b=33 and c=44, a is kept, b loses its old file and is fetched, and c is fetched.
        if (record != records.end() && sameDigest(record->second, item.sha1)) {
            logMessage(KSVLogLevel::cache, "Asset fileName - " + item.filename, "setAssets(_:)", __LINE__);
            continue;
        }
        missing.push_back(item);
        // The entry itself stays until a download replaces it.
        if (record != records.end()) removeAsset(item);
    }
    if (missing.empty()) {
        setState(StoryAssetsState::complete);
        return;
    }
    setState(StoryAssetsState::process);
    download(missing);
}

void StoryAssetsManager::removeAsset(const StoryAsset& asset) {
    auto& files = platform::FileManager::defaultManager();
    const auto path = appendingPathComponent(folderPath(), asset.filename);
    if (!files.fileExists(path)) return;
    if (!files.removeItem(path)) logError(KSVLogLevel::cache, "Can't remove file at " + path, "removeAsset(_:)", __LINE__);
    impl_->digests.erase(asset.filename);
}

// A file that is absent, unreadable or not a regular file gives nothing and loses its remembered
// digest. Otherwise the contents are hashed only if the attributes have changed since the last
// time.
std::optional<std::string> StoryAssetsManager::digestOfFile(const std::string& filename, const std::string& path) {
    auto& files = platform::FileManager::defaultManager();
    const auto attributes = files.attributesOfItem(path);
    if (attributes.isFailure() || attributes.value().type != platform::FileType::regular) {
        impl_->digests.erase(filename);
        return std::nullopt;
    }
    const auto& now = attributes.value();
    const auto known = impl_->digests.find(filename);
    if (known != impl_->digests.end() && known->second.fileNumber == now.fileNumber &&
        known->second.systemNumber == now.systemNumber && known->second.size == now.size &&
        known->second.modificationDate == now.modificationDate) {
        return known->second.digest;
    }
    const auto bytes = files.contents(path);
    if (bytes.isFailure()) {
        impl_->digests.erase(filename);
        return std::nullopt;
    }
    auto digest = sha1(bytes.value());
    impl_->digests[filename] = KnownDigest{now.fileNumber, now.systemNumber, now.size, now.modificationDate, digest};
    return digest;
}

void StoryAssetsManager::checkingAssets() {
    // During a pass files are still being written and recorded, so a check now could take an asset
    // on its way for a missing one.
    if (state_ == StoryAssetsState::process) return;
    const auto listed = assets();
    auto& files = platform::FileManager::defaultManager();
    for (const auto& item : listed) {
        const auto path = appendingPathComponent(folderPath(), item.filename);
        const auto digest = digestOfFile(item.filename, path);
        if (!digest) {
            // Without its record the asset counts as missing in the setAssets call at the end,
            // which fetches it.
            removeStoredRecord(item);
            continue;
        }
        if (sameDigest(*digest, item.sha1)) continue;
        if (!files.removeItem(path)) logError(KSVLogLevel::cache, "Can't remove file at " + path, "checkingAssets()", __LINE__);
        impl_->digests.erase(item.filename);
        removeStoredRecord(item);
    }
    if (listed.empty()) {
        setState(StoryAssetsState::complete);
        return;
    }
    setAssets(listed);
}

void StoryAssetsManager::cancel() {
    for (auto& running : impl_->currentTasks) {
        // Raised before the task is cancelled, so an answer brought by the cancellation already
        // finds it. The entries stay in the list until their outcomes reach finished.
        running.pass->dropped = true;
        running.task->cancel();
    }
    setState(StoryAssetsState::cancel);
}

// ---- downloads --------------------------------------------------------------------------------

void StoryAssetsManager::download(const std::vector<StoryAsset>& assets) {
    if (!NSFileManager::ensureFolder(folderPath())) {
        setState(StoryAssetsState::failure);
        return;
    }
    if (!impl_->currentTasks.empty()) {
        // Marked before cancel(), so late outcomes of the old pass cannot change the state; being
        // dropped alone would still let it report failure. Observers hear cancel and then process.
        for (auto& running : impl_->currentTasks) running.pass->superseded = true;
        cancel();
    }
    auto pass = std::make_shared<Pass>();
    setState(StoryAssetsState::process);
    const std::weak_ptr<StoryAssetsManager> weak = weak_from_this();
    auto session = NetworkService::shared().createURLSessionIfNeeded();
    for (const auto& item : assets) {
        const auto url = platform::URL::makeWeb(item.url);
        // An address that gives no web URL is left out without failing the pass. It gets no new
        // record, so the next setAssets tries it again.
        if (!url) continue;
        auto request = DownloadRequest::make(*url, kAssetDownloadTimeout);
        const std::string requestID = platform::UUID().uuidString();
        const std::uint64_t id = nextDownload_++;
        auto task = session->dataTask(
            std::move(request), [weak, pass, id, item, requestID](std::optional<Data> data,
                                                                   std::optional<platform::HTTPURLResponse> response,
                                                                   std::optional<platform::URLError> error) {
                answerArrived(weak, pass, id, item, requestID, std::move(data), std::move(response), std::move(error));
            });
        // Outcomes come back through the main queue, which this loop occupies, so with three
        // assets the count reaches 3 before the first outcome lowers it.
        ++pass->pending;
        impl_->currentTasks.push_back(RunningDownload{id, task, pass});
        task->resume();
    }
    // With no download started, no outcome would end the pass, so its end is queued here.
    if (pass->pending == 0) {
        platform::MainQueue::shared().async([weak, pass] {
            if (auto self = weak.lock()) self->passEnded(pass);
        });
    }
}

// On the URL session's queue.
void StoryAssetsManager::answerArrived(const std::weak_ptr<StoryAssetsManager>& weak, const std::shared_ptr<Pass>& pass,
                                       std::uint64_t id, const StoryAsset& asset, const std::string& requestID,
                                       std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                       std::optional<platform::URLError> error) {
    // Posted for every answer, including errors and dropped passes, and before the body is moved
    // out further down.
    platform::NotificationCenter::defaultCenter().post(
        RequestLogNames::AppendResponse, {{"requestID", requestID}, {"data", data}, {"response", response}});
    logMessage(KSVLogLevel::cache, "Downloaded asset " + asset.filename, "download(_:)", __LINE__);

    // Each path below has to call this once: finished counts the pass down by it, and a missed
    // call would leave the pass without an end.
    auto report = [weak, pass, id, asset](Outcome outcome) {
        platform::MainQueue::shared().async([weak, pass, id, asset, outcome] {
            if (auto self = weak.lock()) self->finished(pass, id, asset, outcome);
        });
    };
    // A status from 200 to 299 with data counts as an answer: 206 passes, while 304 and 404 fail.
    const bool answered = !error && response && response->statusCode >= 200 && response->statusCode <= 299 && data;
    auto self = weak.lock();
    if (!answered || !self || pass->dropped) {
        report(Outcome{});
        return;
    }
    // Held in a shared object, so copying the block does not copy the bytes.
    auto body = std::make_shared<const Data>(std::move(*data));
    self->fileQueue_->async([pass, asset, body, report] {
        // Looked at again because the pass may have been cancelled while this block waited behind
        // other files.
        if (pass->dropped) return report(Outcome{});
        Outcome outcome;
        outcome.digest = sha1(*body);
        // Checked before the write, so contents that do not match never replace a file in the
        // folder.
        if (!sameDigest(outcome.digest, asset.sha1)) {
            logError(KSVLogLevel::cache, "Asset " + asset.filename + " does not match its SHA-1 " + asset.sha1,
                     "download(_:)", __LINE__);
            return report(Outcome{});
        }
        const auto path = appendingPathComponent(folderPath(), asset.filename);
        logMessage(KSVLogLevel::cache, "File path: " + path, "download(_:)", __LINE__);
        auto& files = platform::FileManager::defaultManager();
        platform::FileError failure;
        if (!files.writeData(*body, path, true, &failure)) {
            logError(KSVLogLevel::cache, "Can't write file at " + path + ": " + failure.message, "download(_:)", __LINE__);
            return report(Outcome{});
        }
        // Read right after the write, so that checkingAssets can later recognise the file without
        // hashing it. The asset counts as stored even when this fails.
        if (auto attributes = files.attributesOfItem(path); attributes.isSuccess()) {
            outcome.fileNumber = attributes.value().fileNumber;
            outcome.systemNumber = attributes.value().systemNumber;
            outcome.size = attributes.value().size;
            outcome.modificationDate = attributes.value().modificationDate;
        }
        outcome.stored = true;
        report(outcome);
    });
}

void StoryAssetsManager::finished(const std::shared_ptr<Pass>& pass, std::uint64_t id, const StoryAsset& asset,
                                  const Outcome& outcome) {
    // Comes before the superseded test, so the entries of a replaced pass leave the list too.
    std::erase_if(impl_->currentTasks, [id](const RunningDownload& running) { return running.id == id; });
    if (pass->superseded) return;
    if (outcome.stored && !pass->dropped) {
        // The record follows the file: if the process ends between the two, the file has no
        // matching record and is fetched again.
        storeRecord(asset);
        impl_->digests[asset.filename] =
            KnownDigest{outcome.fileNumber, outcome.systemNumber, outcome.size, outcome.modificationDate, outcome.digest};
    } else if (!pass->failed) {
        // The pass is not stopped by a failure; its other downloads go on and are recorded when
        // they succeed, unless it was dropped.
        pass->failed = true;
        setState(StoryAssetsState::failure);
    }
    if (pass->pending > 0 && --pass->pending == 0) passEnded(pass);
}

void StoryAssetsManager::passEnded(const std::shared_ptr<Pass>& pass) {
    // A failure told during the pass stays as its final state, even when the last download
    // succeeds.
    if (pass->superseded || state_ == StoryAssetsState::failure) return;
    setState(StoryAssetsState::complete);
}

} // namespace kestrevane
