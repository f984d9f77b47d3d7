#pragma once
// The content cache of one banner carousel: the content pre-cacher's engine run over the
// carousel's banners, one task per banner for the resources of its first slide.
//
// Priming (`prime`) installs the carousel's banners and caches from the first one; every time
// a banner becomes the active one the carousel restarts from it (`startCaching`). Each start
// takes the new callback, drops the tasks still queued and caches the banner at the index,
// then its neighbours, next before previous:
//   loop off       i+1 when below n, i-1 when not negative
//   loop on        i+1, or 0 after the last; i-1, or n-1 before the first (one banner: itself
//                  twice more)
// A banner's page is written first when it is not on disk (event `content`); a banner whose
// page cannot be had (no layout, a failed or lost write) gets one failure `banner` and is not
// queued. A task ends with `full`; see CacheManager.h for the events in between, the request
// log, cancelling and threads (main queue only).
#include <cstdint>
#include <memory>
#include <string>

#include "KestrevaneSDK/cache/CacheManager.h"

namespace kestrevane {

/// The events of a carousel's content cache; `Banner` is the failure of a banner whose page
/// could not be had.
struct BannerCacheEvent {
    BannerCacheEvent() = delete;
    using Card = CacheEvent::Card;
    using ResourceStored = CacheEvent::ResourceStored;
    using Content = CacheEvent::Content;
    using Full = CacheEvent::Full;
    using Banner = CacheEvent::Story;
    using Complete = CacheEvent::Complete;
    using Failure = CacheEvent::Failure;
};

class BannerCacheManager final : public CacheManager {
public:
    /// A manager with no banners, no callback and no tasks.
    static std::shared_ptr<BannerCacheManager> make();

    /// Installs `banners` (carousel order) and `event`, drops queued tasks, `startIndex` = 0,
    /// then caches from the first banner (nothing for an empty list).
    void prime(Contents banners, bool loop, Event event);
    /// Does nothing without banners or for an index outside them (the callback stays).
    /// Otherwise restarts from `from` as described above.
    void startCaching(std::int64_t from, bool loop, Event event);
    /// Queues the neighbours of `of` in `in` (see above).
    void cacheNeighbours(std::int64_t of, bool loop, const Contents& in);
    /// Starts again from the banner of id `bannerID` with the current callback and the loop
    /// flag of the last start (a banner view's retry); nothing for a banner not in the list.
    void recache(const std::string& bannerID);

protected:
    /// The first slide's resources, then its image placeholders.
    Resources resourcesOf(const CacheTask& task) const override;
    /// Always `full`.
    CacheEvent::Complete finishedEvent(const CacheTask& task) const override;

private:
    BannerCacheManager() = default;
    void cacheFrom(std::int64_t index, bool loop);

    bool lastLoop_ = false;
};

} // namespace kestrevane
