/*
 * Runs the inherited task queue over a carousel's banners so that the active banner is cached
 * ahead of its neighbours. Priming and restarting both end in cacheFrom, which hands the
 * neighbours to the completion of the first banner's caching. A restart needs a list installed by
 * prime; without one it returns early.
 */
#include "KestrevaneSDK/banners/BannerCacheManager.h"

namespace kestrevane {

std::shared_ptr<BannerCacheManager> BannerCacheManager::make() {
    return std::shared_ptr<BannerCacheManager>(new BannerCacheManager());
}

void BannerCacheManager::prime(Contents banners, bool loop, Event newEvent) {
    prefabList = std::move(banners);
    event = std::move(newEvent);
    // Cleared ahead of the empty check, so that priming with no banners also drops the tasks of
    // the previous list.
    taskQueue.clear();
    startIndex = 0;
    if (prefabList->empty()) return;
    cacheFrom(0, loop);
}

void BannerCacheManager::startCaching(std::int64_t from, bool loop, Event newEvent) {
    if (!prefabList || from < 0 || static_cast<std::size_t>(from) >= prefabList->size()) return;
    event = std::move(newEvent);
    taskQueue.clear();
    startIndex = from;
    cacheFrom(from, loop);
}

void BannerCacheManager::recache(const std::string& bannerID) {
    if (!prefabList) return;
    for (std::size_t i = 0; i < prefabList->size(); ++i) {
        // Null entries are skipped, and the first banner with the id is the one restarted.
        if ((*prefabList)[i] && (*prefabList)[i]->serverID() == bannerID) {
            startCaching(static_cast<std::int64_t>(i), lastLoop_, event);
            return;
        }
    }
}

void BannerCacheManager::cacheFrom(std::int64_t index, bool loop) {
    lastLoop_ = loop;
    // The completion below keeps its own copy of the list, so the index still fits if prime
    // installs a shorter one meanwhile.
    const Contents list = *prefabList;
    auto self = std::static_pointer_cast<BannerCacheManager>(shared_from_this());
    cacheContent(list[static_cast<std::size_t>(index)], PrefabType::start,
                 [self, index, loop, list] { self->cacheNeighbours(index, loop, list); });
}

void BannerCacheManager::cacheNeighbours(std::int64_t of, bool loop, const Contents& in) {
    const auto count = static_cast<std::int64_t>(in.size());
    if (of < 0 || of >= count) return;
    auto queue = [&](std::int64_t position) {
        cacheContent(in[static_cast<std::size_t>(position)], PrefabType::start, nullptr);
    };
    if (!loop) {
        if (of + 1 < count) queue(of + 1);
        if (of - 1 >= 0) queue(of - 1);
        return;
    }
    // With three banners and the last one active (2), this queues 0 and then 1; with two banners
    // both calls name the other one.
    queue(of + 1 < count ? of + 1 : 0);
    queue(of > 0 ? of - 1 : count - 1);
}

CacheManager::Resources BannerCacheManager::resourcesOf(const CacheTask& task) const {
    Resources gathered;
    if (!task.story || task.story->slides().empty()) return gathered;
    const Slide& first = task.story->slides().front();
    for (const auto& list : {&first.resources, &first.imagesPlaceholders}) {
        for (const auto& resource : *list) {
            if (resource) gathered.push_back(resource);
        }
    }
    return gathered;
}

CacheEvent::Complete BannerCacheManager::finishedEvent(const CacheTask&) const { return CacheEvent::Full{}; }

} // namespace kestrevane
