#pragma once
// The show reports of one banner collection: a banner item that lies wholly inside the visible
// part of the carousel (touching an edge counts) and whose page has loaded is reported to the
// host (`show`, on the next turn of the main queue) once per stretch of visibility: again only
// after it left the visible part or stopped counting as loaded. The statistics hear one "view"
// per banner and collection run. In loop mode each lap shows a banner at a new item, so each
// lap is a new show but no new "view". `reset()` (a refresh discarding the collection) forgets
// both. Main thread only; the collection is held weakly.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "KestrevaneSDK/platform/ui/IndexPath.h"

namespace kestrevane {

namespace platform {
class CollectionView;
}

class KSVBannerVisibilityTracker {
public:
    explicit KSVBannerVisibilityTracker(std::weak_ptr<platform::CollectionView> collectionView);

    std::weak_ptr<platform::CollectionView> collectionView;
    /// Identifies this collection's run in the statistics.
    const std::string iterationID;
    /// Banner ids whose "view" statistic was sent.
    std::set<std::string> showingBanners;
    /// The item of the last reported show.
    std::optional<platform::IndexPath> showingLastCell;

    /// Reports the wholly visible loaded items not yet reported in their current stretch.
    void checkVisibleBanners();
    void reset();

private:
    /// The items reported and still wholly visible and loaded at the last check.
    std::set<platform::IndexPath> showing_;
};

} // namespace kestrevane
