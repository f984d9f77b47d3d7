// A story list's notification handlers and its answers to the reader it opened.
#include <algorithm>
#include <utility>
#include <unordered_map>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/stories/StoryService.h"

namespace kestrevane {

namespace {


std::vector<std::string> listFavoriteIds() {
    std::vector<std::string> ids;
    for (const auto& preview : CacheManager::shared().simpleFavorites.wrappedValue()) ids.push_back(preview.serverID);
    return ids;
}

/// Where each favorite id stands in the kept order (an id listed twice keeps its first place).
std::unordered_map<std::string, std::size_t> storyViewFavoritePositions(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) positions.emplace(ids[i], i);
    return positions;
}

/// A list's stories split by the favorites: those still favorites (in list order, each with
/// its place among the favorites) and the items of the others.
struct StoryViewFavoriteSplit {
    std::vector<std::shared_ptr<Story>> kept;
    std::vector<std::size_t> places;
    std::vector<platform::IndexPath> removed;
};

StoryViewFavoriteSplit storyViewFavoriteSplit(const std::vector<std::shared_ptr<Story>>& content,
                                              const std::vector<std::string>& ids) {
    const auto positions = storyViewFavoritePositions(ids);
    StoryViewFavoriteSplit split;
    split.kept.reserve(content.size());
    split.places.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        auto found = positions.find(content[i]->orderElement());
        if (found != positions.end()) {
            split.kept.push_back(content[i]);
            split.places.push_back(found->second);
        } else {
            split.removed.push_back(platform::IndexPath::make(static_cast<int>(i), 0));
        }
    }
    return split;
}

/// The kept stories in the order of the favorites (stable for stories sharing a place).
std::vector<std::shared_ptr<Story>> storyViewFavoriteOrder(const StoryViewFavoriteSplit& split) {
    std::vector<std::size_t> order(split.kept.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return split.places[a] < split.places[b]; });
    std::vector<std::shared_ptr<Story>> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(split.kept[i]);
    return sorted;
}


} // namespace

bool StoryView::favoritesOrderComparator(const Story& a, const Story& b, const std::vector<std::string>& order) {
    if (order.empty()) return false;
    auto i = std::find(order.begin(), order.end(), a.serverID());
    if (i == order.end()) return false;
    auto j = std::find(order.begin(), order.end(), b.serverID());
    if (j == order.end()) return true;
    return i < j;
}

// ---- notifications ------------------------------------------------------------------------------

void StoryView::updateFavorites(const platform::Notification& notification) {
    if (!storyCell_ || !favoriteCell_) {
        logError(KSVLogLevel::initializ, "StoryView has no StoryCell or FavoriteCell", "updateFavorites(notification:)",
                 __LINE__);
        return;
    }
    if (!needReload) return;
    // The added story travels as a typed value beside the opaque object (which is never read:
    // a poster may pass any object). It is the story service's own object, so the list, its
    // reader and the service see the same flags.
    const std::shared_ptr<Story> story =
        platform::userInfoValue<std::shared_ptr<Story>>(notification.userInfo, "story").value_or(nullptr);
    // The story service records the new favorite before it posts, so the story is already
    // among the favorites: it joins the list in front unless the list shows it already.
    if (story && isFavoriteView) {
        const bool listed = std::any_of(content.begin(), content.end(), [&](const std::shared_ptr<Story>& shown) {
            return shown && shown->serverID() == story->serverID();
        });
        if (!listed) content.insert(content.begin(), story);
    }
    std::weak_ptr<StoryView> weak = weakSelf();
    platform::MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self || !self->collectionView) return;
        self->collectionDelegate->content = self->content;
        self->collectionView->reloadData();
    });
}

void StoryView::remoteUnFavorites(const platform::Notification& notification) {
    (void)notification;
    std::lock_guard guard(lock_);
    needReload = false;
    const auto ids = listFavoriteIds();
    auto split = storyViewFavoriteSplit(content, ids);
    auto kept = std::move(split.kept);
    auto removed = std::move(split.removed);
    if (removed.empty()) {
        needReload = true;
        return;
    }
    content = kept;
    std::weak_ptr<StoryView> weak = weakSelf();
    platform::MainQueue::shared().async([weak, removed, kept] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->collectionView || !self->window()) {
            self->applyContent(kept, [] {}, {});
            self->needReload = true;
            return;
        }
        // The items deleted are those of the stories the delegate still shows.
        const int shown = static_cast<int>(self->collectionDelegate->content.size());
        std::vector<platform::IndexPath> deletions;
        for (const auto& path : removed)
            if (path.item < shown) deletions.push_back(path);
        if (static_cast<int>(deletions.size()) + static_cast<int>(kept.size()) != shown) {
            self->applyContent(kept, [&] { self->collectionView->reloadSections({0}); },
                               [weak] { if (auto me = weak.lock()) me->needReload = true; });
            return;
        }
        self->applyContent(kept, [&] { self->collectionView->deleteItems(deletions); },
                           [weak] { if (auto me = weak.lock()) me->needReload = true; });
    });
}

void StoryView::storyUpdate(const platform::Notification& notification) {
    const auto id = platform::userInfoValue<std::string>(notification.userInfo, "id");
    if (!id) return;
    auto found = std::find_if(content.begin(), content.end(), [&](const auto& s) { return s->serverID() == *id; });
    if (found == content.end()) return;
    Story& story = **found;
    story.opened = true;
    if (platform::userInfoValue<std::string>(notification.userInfo, "unfavoriteID") == story.serverID())
        story.favorite = false;
    LocalDataManager::shared().markOpened(*id);
    const auto indexPath =
        platform::IndexPath::make(static_cast<int>(found - content.begin()) + editorOffset(), 0);
    followStory(reader, notification.userInfo, indexPath, !isFavoriteView);
}

void StoryView::cacheCleared(const platform::Notification& notification) {
    (void)notification;
    if (reader && !reader->isOpened()) reader = nullptr;
}

void StoryView::statisticUpdate(const platform::Notification& notification) {
    (void)notification;
    if (!Kestrevane::shared().isStatisticDisabled() && collectionDelegate) collectionDelegate->sendShownStatistics(true);
}

void StoryView::refreshLists(const platform::Notification& notification) {
    (void)notification;
    // Each list runs the refresh it parked itself; the entry object's copy is only cleared.
    const ParkedRefresh parked = std::exchange(parkedRefresh_, ParkedRefresh{});
    auto& entry = Kestrevane::shared();
    entry.freezeFeed.reset();
    entry.freezeTags.reset();
    refresh(parked.feed, parked.tags);
}

// ---- reader owner ---------------------------------------------------------------------------

void StoryView::readerOpenLink(const std::shared_ptr<ReaderProtocol>& openReader, ActionType type,
                               const std::string& link) {
    (void)openReader;
    if (onActionWith_) {
        auto handler = onActionWith_;
        handler(link, type, storiesType());
    } else if (auto global = Kestrevane::shared().onActionWith) {
        global(link, type, storiesType());
    } else {
        openExternalLink(link, "storyReader(_:actionWith:for:)", __LINE__);
    }
}

void StoryView::readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& openReader,
                                       const std::shared_ptr<GoodsObjectProtocol>& item) {
    (void)openReader;
    if (goodItemSelected) {
        auto handler = goodItemSelected;
        handler(item, storiesType());
    } else if (auto global = Kestrevane::shared().goodItemSelected) {
        global(item, storiesType());
    }
}

void StoryView::readerWillShow(const std::shared_ptr<ReaderProtocol>& openReader) {
    (void)openReader;
    if (storyReaderWillShow) {
        auto handler = storyReaderWillShow;
        handler(storiesType());
    } else if (auto global = Kestrevane::shared().storyReaderWillShow) {
        global(storiesType());
    }
}

void StoryView::readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    if (getGoodsObject) {
        auto handler = getGoodsObject;
        handler(skus, std::move(complete));
    } else {
        // The host's lookup, or a close when it has none (the widget would wait for ever).
        Kestrevane::shared().readerGetGoodsObject(skus, std::move(complete));
    }
}

void StoryView::readerDidClose(const std::shared_ptr<ReaderProtocol>& closedReader) {
    if (collectionDelegate) {
        collectionDelegate->sendShownStatistics(false);
        collectionDelegate->updateVisibleArea(true);
    }
    if (storyReaderDidClose) {
        auto handler = storyReaderDidClose;
        handler(storiesType());
    } else if (auto global = Kestrevane::shared().storyReaderDidClose) {
        global(storiesType());
    }
    if (isFavoriteView) {
        const auto ids = listFavoriteIds();
        auto split = storyViewFavoriteSplit(content, ids);
        // Each story's place among the favorites is looked up once, not searched per item.
        auto sorted = storyViewFavoriteOrder(split);
        const auto& kept = split.kept;
        const auto& removed = split.removed;
        bool reordered = false;
        for (std::size_t i = 1; i < split.places.size() && !reordered; ++i)
            reordered = split.places[i] < split.places[i - 1];
        content = sorted;
        std::weak_ptr<StoryView> weak = weakSelf();
        auto report = [weak] {
            if (auto self = weak.lock()) self->reportStoriesDidUpdated(true);
        };
        const int shown = collectionDelegate ? static_cast<int>(collectionDelegate->content.size()) : 0;
        const bool deletable = !reordered && static_cast<int>(removed.size() + kept.size()) == shown;
        if (!window()) {
            applyContent(sorted, [] {}, {});
            report();
        } else if (deletable) {
            applyContent(sorted, [&] { collectionView->deleteItems(removed); }, report);
        } else {
            applyContent(sorted, [&] { collectionView->reloadSections({0}); }, report);
        }
    }
    reader = nullptr;
    if (collectionDelegate) collectionDelegate->reader.reset();
    // The entry object forgets this reader only: another list's reader shown since stays.
    auto& entry = Kestrevane::shared();
    if (closedReader && entry.listReader.lock() == closedReader) entry.listReader.reset();
}

void StoryView::readerShowStory(const std::shared_ptr<ReaderProtocol>& openReader, long storyID, int slideIndex,
                                std::optional<PanelSettings> panelSettings) {
    std::weak_ptr<StoryView> weak = weakSelf();
    std::weak_ptr<Reader> asking = std::dynamic_pointer_cast<Reader>(openReader);
    const std::string id = std::to_string(storyID);
    StoryService::getSingle(id, false, [weak, asking, id, slideIndex, panelSettings](StoryService::StoryResult result) {
        auto self = weak.lock();
        if (!self || result.isFailure()) return;
        auto host = self->target();
        if (!host) return;
        std::weak_ptr<platform::ViewController> weakHost = host;
        // Shown through the list's own form of the single story: the story counts as opened
        // from the slide that asked for it (the show action that slide set), not as the host's.
        auto showSingle = [weakHost, id, slideIndex, panelSettings] {
            auto from = weakHost.lock();
            if (!from) return;
            Kestrevane::shared().startCardIndex = slideIndex;
            Kestrevane::shared().showSingleForStoryView(id, from, false, panelSettings);
        };
        // The list's reader (the one that asked) leaves first; when it is gone already, the
        // story shows at once.
        auto reader = self->reader ? self->reader : asking.lock();
        if (!reader) return showSingle();
        reader->close(2, showSingle);
    });
}

} // namespace kestrevane
