#pragma once
// The banner carousel's collection: its own data source and delegate. It keeps the banners
// that may be shown now, maps the layout's items to them (item rem count), configures one
// KSVBannerCell per visible item, makes the centred banner the active one whenever a scroll
// comes to rest, pauses it when a drag starts, stops inactive pages that leave the screen, and
// routes the events of its content cache and of the shared assets to the pages on screen.
//
// What the banners view may rely on:
// - `setBanners` keeps a banner when its display window holds the current second (from before,
//   to after) and its frequency rule allows a show: never shown to this user, a limit of 0, more
//   than `frequencyLimit` seconds since the last show, or, without a limit, never shown. The
//   list then fills the carousel and the centred banner becomes active once it shows; an empty
//   list empties a carousel that showed banners.
// - Exactly one banner is active at a time: activating one deactivates the one before, so a
//   page scrolled away by a move stops advancing the carousel.
// - Cache events reach every visible cell showing that banner; events for banners off screen
//   are dropped. Every live collection hears the shared assets' states.
// - `didScroll` gets the real index of the centred banner each time it changes during a scroll
//   and again when a banner becomes active.
//
// Main thread only; deferred work holds the collection weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDataSource.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDelegate.h"

namespace kestrevane {

class BannerCacheManager;
class InfiniteCenteredLayout;
class KSVBanner;
class KSVBannerCell;
class KSVBannerVisibilityTracker;

class KSVBannersCollectionView : public platform::CollectionView,
                                 public platform::CollectionViewDataSource,
                                 public platform::CollectionViewDelegate {
public:
    static std::shared_ptr<KSVBannersCollectionView> create(const std::shared_ptr<platform::CollectionViewLayout>& layout);
    ~KSVBannersCollectionView() override;

    /// The host's action callback, handed to the active cell.
    std::function<void(const std::string&)> action;
    /// The real index of the centred banner.
    std::function<void(int)> didScroll;

    const std::shared_ptr<KSVBannerVisibilityTracker>& bannersTracker() const { return bannersTracker_; }
    /// The banners that passed the filter, in server order.
    const std::vector<std::shared_ptr<KSVBanner>>& banners() const { return banners_; }
    const std::optional<int>& lastCenteredRealIndex() const { return lastCenteredRealIndex_; }
    const std::shared_ptr<BannerCacheManager>& cacheManager() const { return cacheManager_; }

    /// Whether `banner` may be shown at `now` (seconds since 1970) to the current user.
    static bool mayShow(const KSVBanner& banner, std::int64_t now);
    /// Filters and installs a newly loaded list (see above).
    void setBanners(const std::vector<std::shared_ptr<KSVBanner>>& banners);

    std::optional<int> centredRealIndex() const;
    void bannerDidBecomeActive(int index);
    void activateCentredBanner();
    void deactivateCentredBanner();
    /// Centres banner `index` without animation, then activates it on the next turn.
    void scrollToBanner(int index);
    /// Forgets what the show tracking reported.
    void resetTracking();

    /// The platform's layout; a carousel with banners and no active one (its cells came after
    /// the reload) activates the centred banner once it shows, unless a scroll is under way.
    void layoutSubviews() override;

    /// The cell of the centred item, if it shows.
    std::shared_ptr<KSVBannerCell> centredCell();

    // ---- data source and delegate -------------------------------------------------------------
    using platform::CollectionView::cellForItem;
    using platform::CollectionView::numberOfItems;
    int numberOfItems(platform::CollectionView& collectionView, int section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override;
    void didEndDisplayingCell(platform::CollectionView& collectionView, platform::CollectionViewCell& cell,
                              platform::IndexPath indexPath) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;

    struct Token {
    private:
        Token() = default;
        friend class KSVBannersCollectionView;
    };
    KSVBannersCollectionView(Token, const std::shared_ptr<platform::CollectionViewLayout>& layout);

private:
    std::weak_ptr<KSVBannersCollectionView> weakSelf();
    std::shared_ptr<InfiniteCenteredLayout> centredLayout() const;
    bool shouldLoop() const;
    void relayCacheEvent(const std::string& contentID, const std::optional<CacheEvent::Complete>& complete,
                         const std::optional<CacheEvent::Failure>& failure);
    void relayAssetsState(StoryAssetsState state);
    std::function<void(const std::string&, std::optional<CacheEvent::Complete>, std::optional<CacheEvent::Failure>)>
    cacheRelay();

    std::shared_ptr<KSVBannerVisibilityTracker> bannersTracker_;
    std::vector<std::shared_ptr<KSVBanner>> banners_;
    std::optional<int> lastCenteredRealIndex_;
    std::shared_ptr<BannerCacheManager> cacheManager_;
    std::uint64_t assetsObserver_ = 0;
    std::weak_ptr<KSVBannerCell> activeCell_;
    bool filled_ = false;
};

} // namespace kestrevane
