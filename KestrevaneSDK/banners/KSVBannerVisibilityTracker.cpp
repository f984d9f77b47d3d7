/*
 * Compares the items that are loaded and wholly visible now with those found at the previous
 * check, and reports the newcomers. The set is rebuilt on each check, so an item that dropped out
 * is forgotten and can be reported again when it returns.
 */
#include "KestrevaneSDK/banners/KSVBannerVisibilityTracker.h"

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerCell.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"

namespace kestrevane {

KSVBannerVisibilityTracker::KSVBannerVisibilityTracker(std::weak_ptr<platform::CollectionView> collection)
    : collectionView(std::move(collection)), iterationID(platform::UUID().uuidString()) {}

void KSVBannerVisibilityTracker::reset() {
    showingBanners.clear();
    showingLastCell.reset();
    showing_.clear();
}

void KSVBannerVisibilityTracker::checkVisibleBanners() {
    auto collection = collectionView.lock();
    if (!collection) return;
    const platform::Rect bounds = collection->bounds();
    std::set<platform::IndexPath> showingNow;
    for (const auto& visible : collection->visibleCells()) {
        auto indexPath = collection->indexPathForCell(*visible);
        if (!indexPath) continue;
        auto attributes = collection->layoutAttributesForItem(*indexPath);
        if (!attributes) continue;
        // Only the horizontal extent is tested, and the bounds move with the scroll offset: with
        // bounds from 300 to 690, an item from 310 to 680 counts, one from 295 to 665 does not.
        if (attributes->frame.minX() < bounds.minX() || attributes->frame.maxX() > bounds.maxX()) continue;
        auto cell = std::dynamic_pointer_cast<KSVBannerCell>(visible);
        if (!cell || !cell->banner || !cell->bannerContentView() || !cell->bannerContentView()->slideLoaded()) continue;
        // Recorded before the already-reported test, so an item that stays in view remains in the
        // set; otherwise it would be reported again at every second check.
        showingNow.insert(*indexPath);
        if (showing_.count(*indexPath)) continue;
        const std::string id = cell->banner->serverID();
        // The id is captured by value, as the cell may show another banner when the block runs.
        platform::MainQueue::shared().async([id] {
            if (auto handler = Kestrevane::shared().ksvBannerEvent)
                handler(KSVEvent::KSVBanner{KSVEvent::KSVBanner::Show{KSVBannerData{id}}});
        });
        if (showingBanners.insert(id).second) {
            BannerStatisticManager::shared().addEvent(
                "view", {{"ii", iterationID}, {"ei", iterationID}, {"si", "0"}, {"st", "1"}}, id);
        }
        showingLastCell = *indexPath;
    }
    showing_ = std::move(showingNow);
}

} // namespace kestrevane
