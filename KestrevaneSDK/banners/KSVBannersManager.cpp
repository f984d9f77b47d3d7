/*
 * Works a place through a chain of callbacks: load the place, store it, write the banners' pages,
 * then take the banners one by one from a queue, sorting each one's resources into cached and
 * missing and downloading the missing ones. Each step starts the next from its own completion, so
 * the chain goes on only if every callback is answered. The mutex guards the place cache, the
 * table of running preloads and their completion lists; the queue of banners has no lock and
 * relies on the steps running on the main queue.
 */
#include "KestrevaneSDK/banners/KSVBannersManager.h"

#include <deque>
#include <optional>

#include "KestrevaneSDK/banners/KSVBannersService.h"
#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

namespace {

constexpr std::int64_t kBannerRecordSize = 123;

// Tells the resources whose key must not be replaced in the banner; both the cached and the
// downloaded path ask this before calling `replaceResourceKey`.
bool isBannerPlaceholder(const Resource& resource) {
    return fromRawResourceKind(resource.type) == ResourceKind::imagePlaceholder;
}

// Posts even when the caller is already on the main thread, so the work starts after the current
// step has returned.
void runPreloadStepOnMain(std::function<void()> work) { platform::MainQueue::shared().async(std::move(work)); }

} // namespace

KSVBannersManager& KSVBannersManager::shared() {
    // Never destroyed: preloads may still be under way while the process ends.
    static auto* manager = new KSVBannersManager();
    return *manager;
}

// The copy lets a caller iterate without the lock while preloads store places. It is shallow: the
// banners are held by shared pointer, so they are the same objects a running preload works on.
std::map<std::string, KSVBannerPlace> KSVBannersManager::bannersCache() const {
    std::lock_guard lock(mutex_);
    return bannersCache_;
}

std::optional<KSVBannerPlace> KSVBannersManager::place(const std::string& placeID) const {
    std::lock_guard lock(mutex_);
    const auto found = bannersCache_.find(placeID);
    if (found == bannersCache_.end()) return std::nullopt;
    return found->second;
}

void KSVBannersManager::clearCache() {
    std::lock_guard lock(mutex_);
    bannersCache_.clear();
}

// Only the numeric kind varies: a kind of value 3 gives "... error 3.)".
std::string KSVBannersManager::localizedDescription(const NetworkError& error) {
    return "The operation couldn\u2019t be completed. (KestrevaneSDK.NetworkError error " +
           std::to_string(static_cast<int>(error.kind)) + ".)";
}

void KSVBannersManager::preload(const std::string& placeID, std::vector<std::string> tags, Completion complete) {
    PreloadPointer preload;
    {
        // Lookup and insertion share one lock, so two threads asking for the same place cannot
        // both start a request. A caller that joins adds only its completion; its tags are
        // dropped, since the request already went out with the first caller's. The lock must end
        // before the request below: an offline failure is answered inside that call, and
        // `complete` locks this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (auto running = preloads_.find(placeID); running != preloads_.end()) {
            running->second->completions.push_back(std::move(complete));
            return;
        }
        preload = std::make_shared<Preload>();
        preload->placeID = placeID;
        preload->completions.push_back(std::move(complete));
        preloads_[placeID] = preload;
    }
    KSVBannersService().preloadPlace(placeID, std::move(tags), [this, preload](KSVBannersService::PlaceResult result) {
        // A failure is reported at once, on the thread it arrives on (the caller's when offline):
        // its reports come before the ones the request makes after answering. The chain of a
        // place runs on the main queue.
        if (result.isFailure() || platform::MainQueue::isMainThread()) {
            placeLoaded(preload, std::move(result));
            return;
        }
        runPreloadStepOnMain([this, preload, result = std::move(result)]() mutable { placeLoaded(preload, std::move(result)); });
    });
}

void KSVBannersManager::placeLoaded(const PreloadPointer& preload, Result<KSVBannerPlace, NetworkError> result) {
    if (result.isFailure()) {
        const std::string description = localizedDescription(result.error());
        reportFailure(description, FailureKind::networkFailure, NotificationNames::NetworkFailure);
        complete(preload, Result<bool, KSVError>::failure(KSVError::make(description)));
        return;
    }
    {
        // Stored before any page or resource is fetched, so `place()` can return a place whose
        // files are still being brought in.
        std::lock_guard lock(mutex_);
        bannersCache_[preload->placeID] = result.value();
    }
    // The queue holds its own pointers, so popping finished banners leaves the cached place whole.
    preload->tasks.assign(result.value().banners.begin(), result.value().banners.end());
    writeHTMLFiles(preload, 0);
}

// Skips null banners and those without a layout, then writes one page and continues from its
// callback. With banners A, null, B without a layout and C, index 0 writes A, the callback passes
// 1, the loop moves on to 3 and writes C, and index 4 starts the resources.
void KSVBannersManager::writeHTMLFiles(const PreloadPointer& preload, std::size_t index) {
    while (index < preload->tasks.size() && (!preload->tasks[index] || !preload->tasks[index]->layout())) ++index;
    if (index >= preload->tasks.size()) {
        runHeadTask(preload);
        return;
    }
    const auto& banner = preload->tasks[index];
    // The update time is part of the name, so an updated banner gets a new file name: id "17"
    // updated at 1700 ends in "17_1700".
    const std::string name = htmlFilePrefix(StoryType::banner) + banner->serverID() + "_" +
                             std::to_string(banner->updatedAt());
    NetworkService::shared().writeContentHTML(*banner->layout(), name,
                                              [this, preload, index](Result<std::string, NetworkError>) {
                                                  writeHTMLFiles(preload, index + 1);
                                              });
}

// The banner being worked on stays at the front until `finishHeadTask`; the later steps find it
// there instead of being handed it.
void KSVBannersManager::runHeadTask(const PreloadPointer& preload) {
    while (!preload->tasks.empty() && !preload->tasks.front()) preload->tasks.pop_front();
    if (preload->tasks.empty()) {
        complete(preload, Result<bool, KSVError>::success(true));
        return;
    }
    const auto& banner = preload->tasks.front();
    ResourceList cached, missing, vod;
    for (const auto& slide : banner->slides()) {
        for (const auto& list : {&slide.resources, &slide.imagesPlaceholders}) {
            for (const auto& listed : *list) {
                if (!listed) continue;
                // Each resolved resource goes into exactly one of `cached` and `missing`; a VOD
                // one is also put in `vod`, whichever list it is in. The split is made once,
                // before the VOD load, and is not repeated after it.
                auto resource = CacheManager::resolveImagePlaceholder(listed);
                (resource->isCached() ? cached : missing).push_back(resource);
                if (resource->purpose == PurposeType::vod) vod.push_back(resource);
            }
        }
    }
    if (vod.empty()) {
        registerCachedResources(preload, cached, std::move(missing));
        return;
    }
    FFCacheManager::shared().loadResources(vod, 0, [this, preload, cached, missing]() mutable {
        runPreloadStepOnMain([this, preload, cached = std::move(cached), missing = std::move(missing)]() mutable {
            registerCachedResources(preload, cached, std::move(missing));
        });
    });
}

void KSVBannersManager::registerCachedResources(const PreloadPointer& preload, const ResourceList& cached,
                                                ResourceList missing) {
    const auto& banner = preload->tasks.front();
    std::vector<CacheManager::CachedFileNotice> notices;
    for (const auto& resource : cached) {
        const auto file = resource->cachedFileURL();
        // A resource without a file URL is still announced, with an empty path.
        const std::string path = file ? file->path() : std::string();
        notices.push_back({resource->url, path, CacheManager::resourceDataType(path)});
        if (!isBannerPlaceholder(*resource)) CacheManager::replaceResourceKey(*resource, *banner);
    }
    CacheManager::announceCachedFiles(std::move(notices));
    if (missing.empty()) {
        finishHeadTask(preload);
        return;
    }
    // Shared so that each download's closures copy a pointer and not the whole list.
    downloadResources(preload, std::make_shared<const ResourceList>(std::move(missing)), 0);
}

// Handles one resource per call. A failed download skips the recording but still moves on to the
// next index, so one bad file cannot stall the banner.
void KSVBannersManager::downloadResources(const PreloadPointer& preload, SharedResourceList list, std::size_t index) {
    if (index >= list->size()) {
        finishHeadTask(preload);
        return;
    }
    auto resource = (*list)[index];
    NetworkService::shared().downloadResource(
        *resource, [this, preload, resource, list, index](Result<std::string, NetworkError> result) {
            // A resource without an address answers inside the call above.
            steps_.run([this, preload, resource, list, index, ok = result.isSuccess()] {
                const auto& banner = preload->tasks.front();
                if (ok) {
                    // Success alone is not enough: without a file URL nothing is recorded and the
                    // banner keeps its key.
                    if (const auto file = resource->cachedFileURL()) {
                        CacheObject record;
                        record.key = resource->cacheKey();
                        record.linkKey = std::to_string(resource->index) + "_" + banner->serverID();
                        record.fileName = file->lastPathComponent();
                        record.size = kBannerRecordSize;
                        LRUCacheManager::shared().add(record);
                        if (!isBannerPlaceholder(*resource)) CacheManager::replaceResourceKey(*resource, *banner);
                    }
                }
                downloadResources(preload, list, index + 1);
            });
        });
}

void KSVBannersManager::finishHeadTask(const PreloadPointer& preload) {
    // Destroys the queue's front pointer, so a reference taken from `tasks.front()` must not be
    // used after this call.
    preload->tasks.pop_front();
    // A banner with nothing to download ends inside the step that started it.
    steps_.run([this, preload] { runHeadTask(preload); });
}

void KSVBannersManager::complete(const PreloadPointer& preload, Result<bool, KSVError> result) {
    std::vector<Completion> completions;
    // The place the cache holds now: the one this preload stored or, after a failure, an
    // earlier preload's, which stays usable.
    std::optional<KSVBannerPlace> cached;
    {
        // Removing the entry and taking the completions under one lock leaves no gap: a caller
        // arriving earlier is served here, a later one starts a new preload. The pointer
        // comparison keeps this from erasing an entry that belongs to another preload.
        std::lock_guard lock(mutex_);
        if (auto found = preloads_.find(preload->placeID); found != preloads_.end() && found->second == preload) {
            preloads_.erase(found);
        }
        completions = std::move(preload->completions);
        preload->completions.clear();
        if (auto found = bannersCache_.find(preload->placeID); found != bannersCache_.end()) cached = found->second;
    }
    if (cached) {
        std::vector<KSVBannerData> banners;
        for (const auto& banner : cached->banners) {
            if (banner) banners.push_back(KSVBannerData{banner->serverID()});
        }
        // Posted ahead of the completions so that the host hears the event first. Both run without
        // the lock, so they may call `preload` or `clearCache` again.
        runPreloadStepOnMain([placeID = preload->placeID, banners = std::move(banners)] {
            // The host may have stopped listening.
            if (const auto& event = Kestrevane::shared().ksvBannerEvent) {
                event(KSVEvent::KSVBanner{KSVEvent::KSVBanner::Preloaded{placeID, banners}});
            }
        });
    }
    runPreloadStepOnMain([completions = std::move(completions), result = std::move(result)] {
        for (const auto& completion : completions) {
            if (completion) completion(result);
        }
    });
}

} // namespace kestrevane
