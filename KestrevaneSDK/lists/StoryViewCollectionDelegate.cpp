/*
 * Feeds a story list's collection view with cells, sizes and spacing, opens what a tap asks for,
 * and measures how much of the covers has been seen. An item position becomes a story index by
 * subtracting the editor offset (0 or 1), and positions past the stories belong to the favorites
 * cell; counting, dequeuing, highlighting, taps and measuring share this mapping, so they must
 * change together. Scrolling records impressions and gathers visible shares in `shownItems`, which
 * is handed to the host when the movement ends. A tap is reported first and then leads to a deep
 * link, a game or a reader. The favorites variant reuses the same helpers but has no extra cells,
 * so there position and story index are equal.
 */
#include "KestrevaneSDK/lists/StoryViewCollectionDelegate.h"

#include <algorithm>
#include <charconv>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/VideoCacheManager.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/lists/StoryTapActions.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/LayoutDirection.h"
#include "KestrevaneSDK/util/StringPlaceholders.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

namespace {

// Used both as the default spacing answer and inside `defaultItemSize`; if the two differed, the
// default items would no longer fill the list exactly.
constexpr double kListSpacing = 4;
// Taken off the grid's width once in `defaultItemSize`, so it is a total and not an amount per
// side.
constexpr double kGridSideMargin = 10;

/// A story id as a 64-bit integer: decimal digits with an optional leading sign.
std::optional<std::int64_t> listStoryIdNumber(const std::string& id) {
    if (id.empty()) return std::nullopt;
    const char* first = id.data();
    const char* last = id.data() + id.size();
    // `from_chars` accepts a minus sign but not a plus, so a leading plus is stepped over by hand.
    if (*first == '+') ++first;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be consumed: "12a" stops early and is refused, a lone "+" leaves no
    // digits, and a number beyond 64 bits comes back as a range error.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

template <class T>
std::shared_ptr<T> listCellAs(const std::shared_ptr<platform::CollectionViewCell>& cell) {
    // Gives null both for a null cell and for a cell that does not implement `T`, so callers test
    // the result before using it.
    return std::dynamic_pointer_cast<T>(cell);
}

} // namespace

// How far stories are shifted by the editor cell: 1 only when the entry object allows it and this
// list enables it. It is worked out on each call, so a changed setting moves the item positions at
// once, and the collection view has to be reloaded to agree.
int StoryViewCollectionDelegate::editorOffset() const {
    return Kestrevane::shared().allowUGC.load() && isEditorEnabled ? 1 : 0;
}

bool StoryViewCollectionDelegate::showsFavoriteCell() const {
    // The list's own settings replace the global ones as a whole; they are not merged field by
    // field.
    const auto& settings = panelSettings ? panelSettings : Kestrevane::shared().panelSettings;
    if (!settings || !settings->favorites) return false;
    // With no favorites there is nothing to show, so the cell stays away even when the settings
    // ask for it.
    return !CacheManager::shared().simpleFavorites.wrappedValue().empty();
}

// ---- data source ----------------------------------------------------------------------------

int StoryViewCollectionDelegate::numberOfItems(platform::CollectionView& cv, int section) {
    (void)cv, (void)section;
    // An empty list shows neither the editor cell nor the favorites cell.
    if (content.empty()) return 0;
    // For example, 5 stories with both extra cells give 5 + 1 + 1 = 7 items.
    return static_cast<int>(content.size()) + (showsFavoriteCell() ? 1 : 0) + editorOffset();
}

std::shared_ptr<platform::CollectionViewCell> StoryViewCollectionDelegate::cellForItem(platform::CollectionView& cv,
                                                                                      platform::IndexPath indexPath) {
    const int offset = editorOffset();
    if (offset == 1 && indexPath.item == 0) {
        const std::string identifier = editorCell ? editorCell->cellReuseIdentifier() : EditorCell::reuseIdentifier();
        return cv.dequeueReusableCell(identifier, indexPath);
    }
    // With the editor shown and 5 stories, item 0 is the editor, items 1 to 5 are stories 0 to 4,
    // and item 6 gives index 5, which is past the stories and so means the favorites cell.
    const int index = indexPath.item - offset;
    if (index >= static_cast<int>(content.size())) {
        const std::string identifier =
            favoriteCell ? favoriteCell->cellReuseIdentifier() : FavoriteCell::reuseIdentifier();
        auto view = cv.dequeueReusableCell(identifier, indexPath);
        auto cell = listCellAs<FavoriteCellProtocol>(view);
        // A host cell without the favorites protocol is still returned, just not filled, because
        // the collection view needs a cell for the position.
        if (!cell) return view;
        const auto favorites = CacheManager::shared().simpleFavorites.wrappedValue();
        std::vector<std::optional<platform::URL>> images;
        std::vector<std::optional<platform::Color>> colors;
        for (const auto& favorite : favorites) {
            // One entry is pushed per favorite into both vectors, an empty one when there is no
            // usable cover, so that image and color stay matched by position.
            images.push_back(coverImageURL(favorite.image));
            colors.push_back(favorite.backgroundColor.empty() ? platform::Color::white()
                                                              : UIColor::colorWithHexString(favorite.backgroundColor, 1.0));
        }
        cell->setFavoritesCount(static_cast<int>(favorites.size()));
        cell->setImages(images);
        cell->setImagesColors(colors);
        applySemanticContentAttributeRecursively(*view, sdkSemanticContentAttribute(*view));
        return view;
    }
    // The clamp guards the lower bound, since `dequeueStoryCell` checks only the upper one before
    // indexing `content`.
    return dequeueStoryCell(cv, indexPath, std::max(index, 0), false);
}

// Takes the position and the story index separately: the position goes into the cell's tag, the
// index picks the story. `favoritesList` marks the cover as opened and leaves the layout direction
// alone.
std::shared_ptr<platform::CollectionViewCell> StoryViewCollectionDelegate::dequeueStoryCell(
    platform::CollectionView& cv, platform::IndexPath indexPath, int storyIndex, bool favoritesList) {
    const std::string identifier = storyCell ? storyCell->cellReuseIdentifier() : StoryCell::reuseIdentifier();
    auto view = cv.dequeueReusableCell(identifier, indexPath);
    auto cell = listCellAs<StoryCellProtocol>(view);
    // A cell of a foreign type, or an index past the end of `content`, yields the dequeued view
    // unfilled instead of an out-of-range read.
    if (cell && storyIndex < static_cast<int>(content.size()))
        fillStoryCell(*cell, *view, *content[storyIndex], indexPath.item, favoritesList, !favoritesList);
    return view;
}

void StoryViewCollectionDelegate::fillStoryCell(StoryCellProtocol& cell, platform::CollectionViewCell& view,
                                                const Story& story, int item, bool alwaysOpened,
                                                bool applyLayoutDirection) {
    cell.setStoryID(story.serverID());
    cell.setTitle(placehoildersReplace(story.title));
    cell.setBackgroundColor(UIColor::colorWithHexString(story.backgroundColor, 1.0));
    cell.setTitleColor(UIColor::colorWithHexString(story.titleColor, 1.0));
    // Opened if one of three sources says so: the caller's override, the story's own flag, or the
    // locally stored record, which counts even when the flag is not set.
    cell.setOpened(alwaysOpened || story.opened || LocalDataManager::shared().isOpened(story.serverID()));
    cell.setSound(story.hasAudio);
    std::map<std::string, std::any> payload;
    for (const auto& [key, value] : story.ugcPayload) payload[key] = value;
    cell.setUGCPayload(payload);
    // The tag must be set before the video request, whose answer is matched against it; the
    // measuring code also sorts visible cells by tag.
    view.setTag(item);
    if (!story.video.empty()) {
        // Held weakly so that a slow download neither keeps the cell alive nor touches a destroyed
        // one.
        std::weak_ptr<platform::CollectionViewCell> weakView =
            std::static_pointer_cast<platform::CollectionViewCell>(view.shared_from_this());
        VideoCacheManager::shared().getVideo(
            story.video.front().url, item, [weakView](std::optional<platform::URL> url, std::int64_t index) {
                auto shown = weakView.lock();
                // Cells are reused while the video loads. If a cell asked for item 3 and now shows
                // item 7, the answer carrying 3 no longer matches the tag and is dropped.
                if (!url || !shown || shown->tag() != index) return;
                if (auto storyCellView = std::dynamic_pointer_cast<StoryCellProtocol>(shown))
                    storyCellView->setVideoURL(*url);
            });
    }
    if (!story.image.empty()) {
        if (auto url = coverImageURL(story.image)) cell.setImageURL(*url);
    }
    if (applyLayoutDirection) applySemanticContentAttributeRecursively(view, sdkSemanticContentAttribute(view));
}

// Prefers the image whose type matches the configured quality. When there is none, or its URL does
// not parse, the first image is tried instead, so the result is empty only if there are no images
// or that last attempt fails too.
std::optional<platform::URL> StoryViewCollectionDelegate::coverImageURL(const std::vector<Image>& images) {
    if (images.empty()) return std::nullopt;
    const std::string wanted = Kestrevane::shared().coverQuality == Quality::high ? "h" : "m";
    auto match = std::find_if(images.begin(), images.end(), [&](const Image& image) { return image.type == wanted; });
    if (match != images.end()) {
        if (auto url = platform::URL::make(match->url)) return url;
    }
    return platform::URL::make(images.front().url);
}

// ---- highlight, sizes -----------------------------------------------------------------------

void StoryViewCollectionDelegate::highlightStoryCell(platform::CollectionView& cv, platform::IndexPath indexPath,
                                                     bool highlight) {
    const int offset = editorOffset();
    // The editor cell gets no highlight from here; without this return its index would be -1 and
    // it would be treated as a story.
    if (offset == 1 && indexPath.item == 0) return;
    auto view = cv.cellForItem(indexPath);
    // There may be no cell at this position to highlight, and then there is nothing to undo later
    // either.
    if (!view) return;
    const int index = indexPath.item - offset;
    if (index >= static_cast<int>(content.size())) {
        if (auto cell = listCellAs<FavoriteCellProtocol>(view)) cell->setHighlight(highlight);
    } else if (auto cell = listCellAs<StoryCellProtocol>(view)) {
        cell->setHighlight(highlight);
    }
}

void StoryViewCollectionDelegate::didHighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) {
    highlightStoryCell(cv, indexPath, true);
}

void StoryViewCollectionDelegate::didUnhighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) {
    highlightStoryCell(cv, indexPath, false);
}

// Divides the list's cross side among `n` rows or columns after taking off the n - 1 gaps. A strip
// of height 208 with 2 rows gives (208 - 4) / 2 = 102, and with ratio 0.5 a width of 51. A grid of
// width 390 with 3 columns gives (390 - 10 - 8) / 3 = 124, and with ratio 0.5 a height of 248.
platform::Size StoryViewCollectionDelegate::defaultItemSize(const std::optional<ListDirection>& direction,
                                                            platform::Size bounds, double projectRatio) {
    if (!direction) return {};
    const int n = direction->count();
    if (n < 1) return {};
    // The ratio is width over height. A zero or negative setting falls back to square items, which
    // also keeps the grid branch from dividing by zero.
    const double ratio = projectRatio > 0 ? projectRatio : 1.0;
    // Bounds smaller than the gaps, as before the first layout, would give a negative side; it
    // becomes zero instead.
    auto side = [](double value) { return value > 0 ? value : 0.0; };
    if (direction->isHorizontal()) {
        const double height = side((bounds.height - double(n - 1) * kListSpacing) / double(n));
        return {height * ratio, height};
    }
    const double width = side((bounds.width - kGridSideMargin - double(n - 1) * kListSpacing) / double(n));
    return {width, width / ratio};
}

std::optional<platform::Size> StoryViewCollectionDelegate::sizeForItem(platform::CollectionView& cv,
                                                                       platform::CollectionViewLayout& layout,
                                                                       platform::IndexPath indexPath) {
    (void)layout, (void)indexPath;
    // The list's own callback wins, then the entry object's, then the computed default. Neither
    // callback is told which item is being asked about.
    if (onSizeForItem) return onSizeForItem();
    if (auto global = Kestrevane::shared().sizeForItem) return global();
    return defaultItemSize(direction, cv.bounds().size, double(Kestrevane::shared().projectRatio.load()));
}

std::optional<platform::EdgeInsets> StoryViewCollectionDelegate::insetForSection(platform::CollectionView& cv,
                                                                                 platform::CollectionViewLayout& layout,
                                                                                 int section) {
    (void)cv, (void)layout, (void)section;
    if (onInsetForSection) return onInsetForSection();
    if (auto global = Kestrevane::shared().insetForSection) return global();
    return defaultSectionInset();
}

std::optional<double> StoryViewCollectionDelegate::minimumLineSpacingForSection(platform::CollectionView& cv,
                                                                                platform::CollectionViewLayout& layout,
                                                                                int section) {
    (void)cv, (void)layout, (void)section;
    // A callback changes the spacing alone: `defaultItemSize` keeps counting with its constant, so
    // a host with wider gaps needs a size callback as well.
    if (onMinimumLineSpacingForSection) return onMinimumLineSpacingForSection();
    if (auto global = Kestrevane::shared().minimumLineSpacingForSection) return global();
    return kListSpacing;
}

std::optional<double> StoryViewCollectionDelegate::minimumInteritemSpacingForSection(
    platform::CollectionView& cv, platform::CollectionViewLayout& layout, int section) {
    (void)cv, (void)layout, (void)section;
    if (onMinimumInteritemSpacingForSection) return onMinimumInteritemSpacingForSection();
    if (auto global = Kestrevane::shared().minimumInteritemSpacingForSection) return global();
    // The same constant as in the size formula: 3 columns of 124, two gaps of 4 and the margin of
    // 10 add up to the full 390.
    return kListSpacing;
}

// ---- taps -----------------------------------------------------------------------------------

void StoryViewCollectionDelegate::didSelectItem(platform::CollectionView& cv, platform::IndexPath indexPath) {
    (void)cv;
    const int offset = editorOffset();
    if (offset == 1 && indexPath.item == 0) {
        if (editorCellDidSelect) {
            // The handler is called through a copy, because it may replace or clear the property
            // while it runs, which would destroy the function being executed.
            auto handler = editorCellDidSelect;
            handler();
        } else if (auto global = Kestrevane::shared().editorCellDidSelect) {
            global();
        }
        return;
    }
    const int index = indexPath.item - offset;
    if (index < 0) return;
    // An index past the stories can only come from the favorites cell, which the item count adds
    // after them.
    if (index >= static_cast<int>(content.size())) {
        if (favoriteCellDidSelect) {
            auto handler = favoriteCellDidSelect;
            handler();
        } else if (auto global = Kestrevane::shared().favoriteCellDidSelect) {
            global();
        }
        return;
    }
    openStory(static_cast<std::size_t>(index), index, false);
}

// Gives the reader only while it is open. A reader that still exists but is closed counts as none,
// so measuring resumes.
std::shared_ptr<Reader> StoryViewCollectionDelegate::openReader() const {
    auto current = reader.lock();
    return current && current->isOpened() ? current : nullptr;
}

// Shared by both lists. Reports the tap first, then acts on it, so a tap is counted even when
// nothing opens afterwards. `index` is a story index without the editor offset; without a live
// host, or out of range, the tap is dropped before any report.
void StoryViewCollectionDelegate::openStory(std::size_t index, int eventIndex, bool favoritesList) {
    auto host = target.lock();
    if (!host || index >= content.size()) return;
    // A reference of its own keeps the story alive if an observer or handler replaces `content`
    // during the steps below.
    const std::shared_ptr<Story> story = content[index];
    const std::string storyID = story->serverID();
    platform::UserInfo description{{"id", storyID},
                                   {"title", story->statTitle},
                                   {"tags", story->tags},
                                   {"slidesCount", static_cast<int>(story->cardsCount())},
                                   {"index", static_cast<int>(index)},
                                   {"source", std::string(favoritesList ? "favorite" : "list")},
                                   {"feed", favoritesList ? std::string() : feed}};
    if (story->type() == StoryType::storyUGC) description["ugcPayload"] = story->ugcPayload;
    const StoryData data = DataFactory::storyData(description, story->type());
    // The host's event runs on a later turn of the main queue, after the opening below has
    // started, while the notification after it is posted within this call. The data is captured by
    // value, so the event does not depend on this delegate still existing.
    platform::MainQueue::shared().async([data, eventIndex] {
        Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::ClickOnStory{data, eventIndex}});
    });
    platform::NotificationCenter::defaultCenter().post("ClickOnStory", description);

    StoryTap tap;
    tap.storyID = storyID;
    tap.feed = feed;
    tap.reader = reader.lock();
    tap.readingStatistics = storyType == StoryType::story;
    tap.handler = storyReader;
    if (favoritesList) {
        tap.eventName = "open";
        tap.eventPayload = {{"i", storyID}, {"w", "favorite"}, {"f", ""}};
    } else {
        tap.eventName = "link";
        std::string feedID;
        // The feed id is sent only when the feed has been loaded and carries one.
        if (feedStories && feedStories->id) feedID = std::to_string(*feedStories->id);
        tap.eventPayload = {{"i", storyID}, {"t", story->deepLink}, {"f", feedID}};
    }
    // The order decides what a story with several targets does: the deep link wins over the game,
    // and the game over the reader.
    if (!story->deepLink.empty()) {
        StoryTapActions::openDeepLink(tap, story->deepLink);
        return;
    }
    // A game id of any text, the empty one too, means the game (its opening reports an empty id).
    if (story->deepGame.id) {
        StoryTapActions::openGame(tap, *story->deepGame.id);
        return;
    }
    // Checked after link and game, so a story hidden from the reader can still open those.
    if (story->readerHidden) return;
    auto parent = parentStoryView.lock();
    if (!parent) return;  // no list to make a reader: the tap is ignored
    auto newReader = parent->createReader();
    if (!newReader) return;
    // Stored before `show`, so that the refusal callback can recognise this reader and clear it.
    reader = newReader;
    auto cv = collectionView.lock();
    if (Kestrevane::shared().presentationStyle == PresentationStyle::zoom && transitionDelegate && cv) {
        // The layout counts the editor cell, so the offset is added back: story 2 is item 3 when
        // the editor is shown. Favorites have no such shift.
        const auto attributes = cv->layoutAttributesForItem({0, static_cast<int>(index) + (favoritesList ? 0 : editorOffset())});
        // Without attributes the frame is emptied, so the zoom does not start from the cover of an
        // earlier tap.
        transitionDelegate->frame = attributes ? std::optional<platform::Rect>(attributes->frame) : std::nullopt;
        transitionDelegate->sourceView = cv;
        newReader->setTransitioningDelegate(transitionDelegate);
    }
    Kestrevane::shared().showAction = ShowStoryAction::open;
    if (!favoritesList) {
        newReader->setFeed(feed);
        newReader->storyType = storyType;
    }
    // The callback is handed to the reader itself; a strong capture could keep the reader alive
    // through its own callback, and the list may be gone by the time it runs.
    std::weak_ptr<StoryViewCollectionDelegate> weakSelf = weak_from_this();
    std::weak_ptr<Reader> weakReader = newReader;
    newReader->show(host, storyID, favoritesList ? StorySource::favorite : StorySource::list, panelSettings,
                    [weakSelf, weakReader](bool shown) {
                        if (shown) return;
                        // Refused (the top controller presents something, is a reader, …):
                        // nothing is open, so nothing may count as an open list reader.
                        auto unshown = weakReader.lock();
                        auto self = weakSelf.lock();
                        if (!unshown) return;
                        auto& entry = Kestrevane::shared();
                        // Cleared only if it is still this reader, since another may have taken
                        // the place meanwhile. This comes before the check of `self`, because the
                        // entry object's state must be put right even when the list no longer
                        // exists.
                        if (entry.listReader.lock() == unshown) entry.listReader.reset();
                        if (!self) return;
                        if (self->reader.lock() == unshown) self->reader.reset();
                        if (auto parent = self->parentStoryView.lock()) parent->readerNotShown(unshown);
                    });
}

// ---- scrolling ------------------------------------------------------------------------------

void StoryViewCollectionDelegate::scrollViewDidScroll(platform::ScrollView& scrollView) {
    (void)scrollView;
    // While moving, impressions are recorded without a flush and visible shares are only
    // collected; the host hears of them once the scrolling stops.
    sendShownStatistics(false);
    updateVisibleArea(false);
}

void StoryViewCollectionDelegate::scrollViewWillEndDragging(platform::ScrollView& scrollView, platform::Point velocity,
                                                            platform::Point& targetContentOffset) {
    (void)scrollView, (void)targetContentOffset;
    // Kept because the end-of-drag callback does not receive the velocity but needs it to tell
    // whether the movement is over.
    scrollVelocity = velocity;
}

void StoryViewCollectionDelegate::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
    (void)scrollView, (void)willDecelerate;
    // Released without speed, the list is taken to be at rest and the items are handed over now.
    // Otherwise that waits for the end of deceleration, so one gesture is not reported in two
    // parts.
    if (scrollVelocity.x == 0 && scrollVelocity.y == 0) handOverShownItems();
}

void StoryViewCollectionDelegate::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    (void)scrollView;
    handOverShownItems();
}

void StoryViewCollectionDelegate::handOverShownItems() {
    // Taken out before the handler runs, so a handler that triggers new measuring starts from an
    // empty collection. The explicit clear is needed because a moved-from vector has no guaranteed
    // content.
    auto items = std::move(shownItems);
    shownItems.clear();
    // The items are discarded even without a handler, so shares from one period do not leak into
    // the next.
    if (onVisibleAreaUpdated) {
        auto handler = onVisibleAreaUpdated;
        handler(items);
    }
}

// ---- impressions and visible areas ------------------------------------------------------------

platform::Rect StoryViewCollectionDelegate::visibleScreenFrame(const platform::View& view) {
    // Starts with the whole screen and cuts it by the view and each of its ancestors, treating
    // every ancestor as clipping. On a screen 390 by 844, a list of 390 by 200 placed at y = -50
    // leaves 390 by 150.
    platform::Rect visible = platform::Screen::main().bounds();
    for (std::shared_ptr<const platform::View> v = view.shared_from_this(); v; v = v->superview()) {
        visible = visible.intersection(v->convert(v->bounds(), platform::toScreen));
        // Once nothing is left, further ancestors cannot bring any of it back.
        if (visible.isNull()) break;
    }
    return visible;
}

// Keeps one entry per story with the largest share seen since the last handover: 0.4, then 0.9,
// then 0.3 stays at 0.9. The other fields remain those of the first sighting. Stories whose id is
// not a number are left out, because the entry is keyed by a 64-bit id.
void StoryViewCollectionDelegate::recordVisibleItem(const Story& story, int index, double visiblePercents) {
    const auto id = listStoryIdNumber(story.serverID());
    if (!id) return;
    auto found = std::find_if(shownItems.begin(), shownItems.end(),
                              [&](const VisibleStoryItem& item) { return item.storyId() == *id; });
    if (found != shownItems.end()) {
        if (found->visiblePercents < 1.0 && found->visiblePercents < visiblePercents)
            found->visiblePercents = visiblePercents;
        return;
    }
    shownItems.push_back(VisibleStoryItem(*id, index, story.title, feed, story.tags,
                                          static_cast<int>(story.cardsCount()), visiblePercents));
}

// Records an impression for the stories whose cells touch the list's area, however little of them
// shows. Nothing is recorded under an open reader or for other story types, and that early return
// skips the flush too.
void StoryViewCollectionDelegate::sendShownStatistics(bool flush) {
    auto cv = collectionView.lock();
    if (!cv || openReader() || storyType != StoryType::story) return;
    cv->layoutIfNeeded();  // the cells of the current offset
    const platform::Rect list = cv->convert(cv->bounds(), platform::toScreen);
    if (list.intersects(platform::Screen::main().bounds())) {
        auto cells = cv->visibleCells();
        // The collection view's order is not relied upon; tags hold item positions, so impressions
        // go out from the first cover to the last.
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
        const int offset = isFavoritesList() ? 0 : editorOffset();
        for (const auto& cell : cells) {
            if (std::dynamic_pointer_cast<EditorCellProtocol>(cell)) continue;
            const auto indexPath = cv->indexPathForCell(*cell);
            if (!indexPath) continue;
            const int index = indexPath->item - offset;
            // This also drops the favorites cell, whose index lies past the stories.
            if (index < 0 || index >= static_cast<int>(content.size())) continue;
            const auto contentView = cell->contentView();
            if (!contentView->convert(contentView->bounds(), platform::toScreen).intersects(list)) continue;
            StatisticService::shared().addImpression(content[index]->serverID(), nullptr,
                                                     isFavoritesList() ? "favorite" : "list");
        }
    }
    if (flush) StatisticService::shared().flush();
}

// Measures the share of each cover inside the part of the list left visible by its ancestors,
// unlike the impressions, which use the list's full frame. When the list is off its window or a
// reader is open, it returns without handing anything over, even if `notify` is set.
void StoryViewCollectionDelegate::updateVisibleArea(bool notify) {
    auto cv = collectionView.lock();
    if (!cv || !isOnWindow || openReader()) return;
    cv->layoutIfNeeded();  // the cells of the current offset
    const platform::Rect list = visibleScreenFrame(*cv);
    if (!list.isNull() && list.intersects(platform::Screen::main().bounds())) {
        auto cells = cv->visibleCells();
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
        const int offset = isFavoritesList() ? 0 : editorOffset();
        for (const auto& cell : cells) {
            if (std::dynamic_pointer_cast<EditorCellProtocol>(cell) ||
                std::dynamic_pointer_cast<FavoriteCellProtocol>(cell))
                continue;
            const auto indexPath = cv->indexPathForCell(*cell);
            if (!indexPath) continue;
            const int index = indexPath->item - offset;
            if (index < 0 || index >= static_cast<int>(content.size())) continue;
            const auto contentView = cell->contentView();
            const platform::Rect rect = contentView->convert(contentView->bounds(), platform::toScreen);
            const double area = rect.width() * rect.height();
            if (!(area > 0) || !rect.intersects(list)) continue;  // a cell without area has no share
            const platform::Rect overlap = rect.intersection(list);
            // The share is visible area over full area: a cover of 100 by 150 with 50 cut off at
            // the bottom gives 10000 / 15000, about 0.67.
            recordVisibleItem(*content[index], cell->tag(), overlap.width() * overlap.height() / area);
        }
    }
    // Runs even when no cover was visible, so the host may receive an empty list.
    if (notify) handOverShownItems();
}

// ---- favorites list -------------------------------------------------------------------------

int FavoriteViewCollectionDelegate::numberOfItems(platform::CollectionView& cv, int section) {
    (void)cv, (void)section;
    return static_cast<int>(content.size());
}

std::shared_ptr<platform::CollectionViewCell> FavoriteViewCollectionDelegate::cellForItem(
    platform::CollectionView& cv, platform::IndexPath indexPath) {
    // The position is passed as the story index unchanged, and the flag shows the covers as
    // opened.
    return dequeueStoryCell(cv, indexPath, indexPath.item, true);
}

void FavoriteViewCollectionDelegate::didHighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) {
    if (auto cell = listCellAs<StoryCellProtocol>(cv.cellForItem(indexPath))) cell->setHighlight(true);
}

void FavoriteViewCollectionDelegate::didUnhighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) {
    if (auto cell = listCellAs<StoryCellProtocol>(cv.cellForItem(indexPath))) cell->setHighlight(false);
}

void FavoriteViewCollectionDelegate::didSelectItem(platform::CollectionView& cv, platform::IndexPath indexPath) {
    (void)cv;
    // A negative position is stopped here, before the cast would turn it into a huge unsigned
    // index.
    if (indexPath.item < 0) return;
    openStory(static_cast<std::size_t>(indexPath.item), indexPath.item, true);
}

} // namespace kestrevane
