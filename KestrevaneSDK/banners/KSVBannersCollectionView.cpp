/*
 * Runs a carousel of banner cells, looping or finite, in which the banner at the centre is the
 * active one. setBanners() filters the list by date and frequency, primes the cache, feeds the
 * layout and reloads; activation follows on a later turn of the main queue. Dragging deactivates
 * the centred banner, and the end of a scroll activates whichever banner is then centred. Item
 * indexes map to banners by remainder, since a looping row has more items than banners. Cache and
 * shared-asset events arrive through relays that pass them to the visible cells.
 */
#include "KestrevaneSDK/banners/KSVBannersCollectionView.h"

#include <cmath>

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/banners/InfiniteCenteredLayout.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerCell.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/banners/KSVBannerVisibilityTracker.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Layer.h"

namespace kestrevane {

KSVBannersCollectionView::KSVBannersCollectionView(Token, const std::shared_ptr<platform::CollectionViewLayout>& layout)
    : platform::CollectionView(platform::Rect(), layout), cacheManager_(BannerCacheManager::make()) {}

KSVBannersCollectionView::~KSVBannersCollectionView() {
    StoryAssetsManager::shared().removeStateObserver(assetsObserver_);
}

std::shared_ptr<KSVBannersCollectionView> KSVBannersCollectionView::create(
    const std::shared_ptr<platform::CollectionViewLayout>& layout) {
    // The tracker and the assets observer need a weak pointer to the collection, which exists only
    // once a shared pointer owns it, so they are set up here and not in the constructor.
    auto collection = std::make_shared<KSVBannersCollectionView>(Token{}, layout);
    collection->bannersTracker_ = std::make_shared<KSVBannerVisibilityTracker>(collection);
    // Every live carousel hears the shared assets, whoever else listens to them meanwhile.
    std::weak_ptr<KSVBannersCollectionView> weak = collection;
    collection->assetsObserver_ = StoryAssetsManager::shared().addStateObserver([weak](StoryAssetsState state) {
        if (auto strong = weak.lock()) strong->relayAssetsState(state);
    });
    // Called after the observer is registered, so a state reported during this call is not missed.
    StoryAssetsManager::shared().checkingAssets();
    collection->setBackgroundColor(platform::Color::clear());
    collection->setShowsHorizontalScrollIndicator(false);
    collection->setShowsVerticalScrollIndicator(false);
    collection->setDecelerationRate(platform::ScrollView::decelerationRateFast);
    collection->registerCellClass<KSVBannerCell>(KSVBannerCell::reuseIdentifier);
    return collection;
}

std::weak_ptr<KSVBannersCollectionView> KSVBannersCollectionView::weakSelf() {
    return std::static_pointer_cast<KSVBannersCollectionView>(weak_from_this().lock());
}

std::shared_ptr<InfiniteCenteredLayout> KSVBannersCollectionView::centredLayout() const {
    return std::dynamic_pointer_cast<InfiniteCenteredLayout>(collectionViewLayout());
}

bool KSVBannersCollectionView::shouldLoop() const {
    auto layout = centredLayout();
    return layout && layout->appearance.shouldLoop;
}

// ---- banners ------------------------------------------------------------------------------------

bool KSVBannersCollectionView::mayShow(const KSVBanner& banner, std::int64_t now) {
    // Both ends of the display window are exclusive: with displayFrom 100 and displayTo 200, the
    // banner may show from 101 to 199. Without displayTo the window stays open.
    if (!(banner.displayFrom < now)) return false;
    if (banner.displayTo && !(now < *banner.displayTo)) return false;
    auto& shows = LocalDataManager::shared();
    auto shown = shows.bannerShownTime(banner.serverID());
    if (!shown) return true;
    // A limit of 0 allows repeats at once. Otherwise more than the limit must have passed: shown
    // at 1000 with a limit of 3600, the banner stays out up to 4600 and returns at 4601. Without a
    // limit, hasShownBanner() decides.
    if (banner.frequencyLimit) return *banner.frequencyLimit == 0 || now - *shown > *banner.frequencyLimit;
    return !shows.hasShownBanner(banner.serverID());
}

// Replaces the whole list. Null entries and banners that may not show now are dropped, and every
// later index refers to the kept list, not to the one passed in.
void KSVBannersCollectionView::setBanners(const std::vector<std::shared_ptr<KSVBanner>>& list) {
    // One whole-number time is taken for the whole list, so all banners are judged against the
    // same moment.
    const auto now = static_cast<std::int64_t>(std::floor(platform::Clock::shared().now()));
    std::vector<std::shared_ptr<KSVBanner>> kept;
    for (const auto& banner : list) {
        if (banner && mayShow(*banner, now)) kept.push_back(banner);
    }
    banners_ = kept;
    auto layout = centredLayout();
    if (kept.empty()) {
        // A carousel that showed banners is emptied, not left with items of no banner.
        if (!filled_) return;
        cacheManager_->prime({}, shouldLoop(), cacheRelay());
        if (layout) {
            layout->ratios.clear();
            layout->originalDataCount = 0;
        }
        // With no active cell remembered, a later list starts afresh: layoutSubviews() may
        // activate its centred banner.
        activeCell_.reset();
        reloadData();
        return;
    }
    CacheManager::Contents contents(kept.begin(), kept.end());
    cacheManager_->prime(std::move(contents), shouldLoop(), cacheRelay());
    // The data source and delegate are attached once, with the first list that has something to
    // show. banners_ is already set by then, so a query made while attaching finds the new list.
    if (!filled_) {
        auto self = std::static_pointer_cast<KSVBannersCollectionView>(shared_from_this());
        setDataSource(self);
        setDelegate(self);
        filled_ = true;
    }
    if (layout) {
        layout->invalidateLayout();
        // The ratios follow the order of banners_, one for each banner, so their number matches
        // originalDataCount. A banner without an appearance still gets an entry, or the ratios
        // after it would shift to the wrong banners.
        layout->ratios.clear();
        for (const auto& banner : kept)
            layout->ratios.push_back(banner->appearance ? banner->appearance->ratio
                                                        : InfiniteCenteredLayout::ratioWithoutBanners);
        layout->originalDataCount = static_cast<int>(kept.size());
    }
    auto weak = weakSelf();
    performBatchUpdates([this] { reloadData(); },
                        [weak](bool) {
                            // Activation needs a centred cell, so it waits for the batch update to
                            // finish and then for one more turn of the main queue.
                            platform::MainQueue::shared().async([weak] {
                                if (auto strong = weak.lock()) strong->activateCentredBanner();
                            });
                        });
}

// ---- data source ----------------------------------------------------------------------------------

int KSVBannersCollectionView::numberOfItems(platform::CollectionView&, int) {
    auto layout = centredLayout();
    // A looping row without banners must report 0 items, since the virtual items would have no
    // banner to map to.
    if (layout && layout->appearance.shouldLoop) return banners_.empty() ? 0 : layout->virtualItemCount;
    return static_cast<int>(banners_.size());
}

std::shared_ptr<platform::CollectionViewCell> KSVBannersCollectionView::cellForItem(platform::CollectionView&,
                                                                                   platform::IndexPath indexPath) {
    auto dequeued = dequeueReusableCell(KSVBannerCell::reuseIdentifier, indexPath);
    auto cell = std::dynamic_pointer_cast<KSVBannerCell>(dequeued);
    // The check for an empty list also keeps the remainder below from dividing by zero.
    if (!cell || banners_.empty()) return dequeued;
    // Virtual items repeat the list: with 3 banners, item 500 shows banner 500 % 3 = 2.
    const auto real = static_cast<std::size_t>(indexPath.item % static_cast<int>(banners_.size()));
    // Set before configure(), so the cell already holds the carousel's cache manager when it
    // receives its banner.
    cell->cacheManager = cacheManager_;
    if (auto layout = centredLayout()) cell->contentView()->layer()->setCornerRadius(layout->appearance.cornerRadius);
    cell->configure(banners_[real]);
    auto weak = weakSelf();
    // The closures kept by the cell hold the collection weakly; a strong pointer would let the
    // collection and its cells keep each other alive.
    cell->setShowNext([weak] {
        auto strong = weak.lock();
        if (!strong) return;
        if (auto layout = strong->centredLayout()) layout->scrollToNext(true);
    });
    // A page may start while the carousel is at rest, when no scroll callback would run the check,
    // so its show is looked for here too.
    cell->setContentLoaded([weak] {
        if (auto strong = weak.lock()) strong->bannersTracker_->checkVisibleBanners();
    });
    return cell;
}

// ---- the centred banner -----------------------------------------------------------------------------

std::optional<int> KSVBannersCollectionView::centredRealIndex() const {
    // Finds the item whose centre is nearest the middle of the visible part, then reduces it to a
    // banner index. With items 300 wide, spacing 20, side inset 30, bounds 360 wide and offset
    // 1280, the centre is 1460; (1460 - 30 - 150) / 320 gives item 4, which is banner 1 of 3.
    auto layout = centredLayout();
    if (!layout || banners_.empty()) return std::nullopt;
    const double step = layout->itemSize.width + layout->appearance.interItemSpacing;
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(step > 0)) return std::nullopt;
    const double centre = contentOffset().x + bounds().size.width / 2;
    const double index =
        std::round((centre - layout->appearance.sideInset - layout->itemSize.width / 2) / step);
    // Converting a non-finite or huge double to an integer is undefined, so such values are
    // refused before the cast.
    if (!std::isfinite(index) || std::fabs(index) > 1e9) return std::nullopt;
    return static_cast<int>(static_cast<long long>(index) % static_cast<long long>(banners_.size()));
}

std::shared_ptr<KSVBannerCell> KSVBannersCollectionView::centredCell() {
    // The point is in content coordinates, hence the offset. No item there, as when the centre
    // falls in a gap between items, gives null.
    auto item = indexPathForItem(platform::Point{contentOffset().x + bounds().size.width / 2, 10});
    if (!item) return nullptr;
    return std::dynamic_pointer_cast<KSVBannerCell>(cellForItem(*item));
}

// Makes the cell at the centre the active one. The index is only passed on to didScroll; the cell
// and the caching position are worked out from the current scroll offset. Nothing changes when no
// cell or banner is found there.
void KSVBannersCollectionView::bannerDidBecomeActive(int index) {
    auto cell = centredCell();
    if (!cell) return;
    auto real = centredRealIndex();
    if (!real || *real < 0 || *real >= static_cast<int>(banners_.size())) return;
    const bool loop = shouldLoop();
    // The banner active before stops counting as active: its page no longer advances the
    // carousel from off screen.
    auto previous = activeCell_.lock();
    // When the same cell is activated again, as after a drag that falls back to it, it must not be
    // switched off first.
    if (previous && previous != cell) {
        previous->isActive = false;
        if (const auto& page = previous->bannerContentView()) {
            // setActive() runs before the page's flag changes, because it pauses only a page that
            // still counts as active; clearing isActive first would leave the page playing.
            page->setActive(false);
            page->isActive = false;
        }
        previous->setAction(nullptr);
    }
    cell->isActive = true;
    if (const auto& page = cell->bannerContentView()) {
        page->setActive(true);
        page->isActive = true;
    }
    activeCell_ = cell;
    logMessage(KSVLogLevel::banner,
               "Banner set active (id: " + (cell->banner ? cell->banner->serverID() : std::string()) + ")",
               "bannerDidBecomeActive(index:)", __LINE__);
    // The previous cell's action was cleared above, so a link is answered by the active banner
    // alone.
    cell->setAction(action);
    cacheManager_->startCaching(*real, loop, cacheRelay());
    if (didScroll) didScroll(index);
}

void KSVBannersCollectionView::layoutSubviews() {
    platform::CollectionView::layoutSubviews();
    // A fallback for when activation came too early to find a centred cell. It does nothing during
    // a drag or deceleration, as the end of the scroll activates the banner itself.
    if (!filled_ || banners_.empty() || !activeCell_.expired() || isDragging() || isDecelerating()) return;
    if (auto cell = centredCell()) {
        auto weak = weakSelf();
        platform::MainQueue::shared().async([weak] {
            // Several layout passes may each queue a block before the first one runs, so the check
            // is repeated here and the later blocks find a banner already active.
            if (auto strong = weak.lock(); strong && strong->activeCell_.expired()) strong->activateCentredBanner();
        });
    }
}

void KSVBannersCollectionView::activateCentredBanner() {
    if (auto real = centredRealIndex()) bannerDidBecomeActive(*real);
}

// Leaves activeCell_ in place: layoutSubviews() then does not reactivate the banner during the
// drag, and the next activation still knows which cell was active before.
void KSVBannersCollectionView::deactivateCentredBanner() {
    auto cell = centredCell();
    if (!cell) return;
    cell->isActive = false;
    if (const auto& page = cell->bannerContentView()) {
        page->setActive(false);
        page->isActive = false;
    }
    cell->setAction(nullptr);
}

void KSVBannersCollectionView::scrollToBanner(int index) {
    if (auto layout = centredLayout()) layout->scrollToItem(index, false);
    auto weak = weakSelf();
    // Activation is queued here instead of being left to a scroll-end callback, and reads the new
    // offset on the next turn.
    platform::MainQueue::shared().async([weak] {
        if (auto strong = weak.lock()) strong->activateCentredBanner();
    });
}

void KSVBannersCollectionView::resetTracking() { bannersTracker_->reset(); }

// ---- scrolling -------------------------------------------------------------------------------------

void KSVBannersCollectionView::didEndDisplayingCell(platform::CollectionView&, platform::CollectionViewCell& cell,
                                                    platform::IndexPath) {
    auto* banner = dynamic_cast<KSVBannerCell*>(&cell);
    if (!banner || !banner->bannerContentView()) return;
    const auto& page = banner->bannerContentView();
    // The active banner keeps its playback state even when its cell is reported as gone from
    // display.
    if (page->isActive) return;
    if (page->bannerState == BannerViewState::play || page->bannerState == BannerViewState::pause) {
        // stopBanner() acts only while the state is play or pause and leaves the state to its
        // caller, so the state is set to stop afterwards.
        page->stopBanner(false);
        page->bannerState = BannerViewState::stop;
    }
}

void KSVBannersCollectionView::scrollViewDidScroll(platform::ScrollView&) {
    // Runs at every scroll step, before the early return below, because an item can become wholly
    // visible while the centred banner stays the same.
    bannersTracker_->checkVisibleBanners();
    auto real = centredRealIndex();
    // didScroll hears of a new centre once, not at every step. Activation calls didScroll as well,
    // so the same index may be reported again when the scroll settles.
    if (!real || real == lastCenteredRealIndex_) return;
    lastCenteredRealIndex_ = real;
    if (didScroll) didScroll(*real);
}

void KSVBannersCollectionView::scrollViewWillBeginDragging(platform::ScrollView&) {
    if (centredRealIndex()) deactivateCentredBanner();
}

void KSVBannersCollectionView::scrollViewDidEndDecelerating(platform::ScrollView&) {
    // A row dragged near one of its ends goes back to the middle before its banner starts.
    if (auto layout = centredLayout()) layout->recentre();
    activateCentredBanner();
}

// An animated scroll, such as the one a page's showNext starts, ends here without a drag or
// deceleration, so the next banner is activated from this callback.
void KSVBannersCollectionView::scrollViewDidEndScrollingAnimation(platform::ScrollView&) { activateCentredBanner(); }

// ---- relays ----------------------------------------------------------------------------------------

std::function<void(const std::string&, std::optional<CacheEvent::Complete>, std::optional<CacheEvent::Failure>)>
KSVBannersCollectionView::cacheRelay() {
    // The cache manager belongs to this collection, so a relay holding the collection strongly
    // could keep both alive.
    auto weak = weakSelf();
    return [weak](const std::string& id, std::optional<CacheEvent::Complete> complete,
                  std::optional<CacheEvent::Failure> failure) {
        if (auto strong = weak.lock()) strong->relayCacheEvent(id, complete, failure);
    };
}

// Every visible cell showing the banner hears it (one banner may show in several items).
void KSVBannersCollectionView::relayCacheEvent(const std::string& id, const std::optional<CacheEvent::Complete>& complete,
                                               const std::optional<CacheEvent::Failure>& failure) {
    for (const auto& visible : visibleCells()) {
        auto cell = std::dynamic_pointer_cast<KSVBannerCell>(visible);
        if (!cell || !cell->banner || cell->banner->serverID() != id || !cell->bannerContentView()) continue;
        const auto& page = cell->bannerContentView();
        if (complete) {
            std::visit(
                [&](const auto& event) {
                    using E = std::decay_t<decltype(event)>;
                    // The event type is resolved at compile time for each alternative; one without
                    // a branch here is ignored.
                    if constexpr (std::is_same_v<E, CacheEvent::Card>) page->cardCacheComplete(id, event.index);
                    else if constexpr (std::is_same_v<E, CacheEvent::ResourceStored>)
                        page->resourceCacheComplete(id, event.resource);
                    else if constexpr (std::is_same_v<E, CacheEvent::Content>) page->storyContentComplete(id);
                    else if constexpr (std::is_same_v<E, CacheEvent::Full>) page->fullCacheComplete(id);
                },
                *complete);
        } else if (failure) {
            // Only a card failure carries an index to pass on; every other failure counts as a
            // failure of the whole banner.
            if (auto card = std::get_if<CacheEvent::Card>(&*failure)) page->cardCacheFailure(id, card->index);
            else page->storyCacheFailure(id);
        }
    }
}

void KSVBannersCollectionView::relayAssetsState(StoryAssetsState state) {
    for (const auto& visible : visibleCells()) {
        // Each cell is held weakly until its block runs, and its page is looked up only then, as
        // either may be gone by that turn. A visible cell of another class gives an empty pointer
        // and is skipped.
        std::weak_ptr<KSVBannerCell> weak = std::dynamic_pointer_cast<KSVBannerCell>(visible);
        platform::MainQueue::shared().async([weak, state] {
            auto cell = weak.lock();
            if (cell && cell->bannerContentView()) cell->bannerContentView()->assetsManagerUpdate(state);
        });
    }
}

} // namespace kestrevane
