#pragma once
// The data source and delegate of a story list's collection view (the feed list and the
// user-story list; the favorites list uses the subclass below). It decides the items (an
// optional editor cell first, the stories, an optional favorites cell last), fills the cells
// through the cell protocols, answers the flow layout, handles highlights and taps (host
// callbacks, deep links, games, or a reader with the zoom), and reports impressions and the
// visible share of covers.
//
// Items: the editor offset is 1 when the entry object allows user stories and the list enabled
// the editor; the favorites cell shows when the list's (else the entry object's) panel
// settings have favorites on and favorite previews are kept. An empty list shows nothing.
//
// Sizes: the list's closures, else the entry object's, else by `direction`: a strip of n rows
// in height H gives height (H − (n − 1)·4) / n and width height × ratio; a grid of n columns in
// width W gives width (W − 10 − (n − 1)·4) / n and height width / ratio. Fewer than one row or
// column, or no direction, gives a zero size; a ratio that is not positive counts as 1; a
// negative side counts as 0. Insets (0, 4, 0, 4) and spacings 4 unless a closure answers.
//
// Visible areas: `shownItems` holds one entry per story (by id) with the largest share seen
// since the last hand-over; cells without area are skipped. Impressions and visible areas are
// recorded only while the list's reader is not open; visible areas only while the list is in
// a window; impressions only for lists of ordinary stories. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/lists/EditorCellProtocol.h"
#include "KestrevaneSDK/lists/ListDirection.h"
#include "KestrevaneSDK/lists/StoryCellProtocol.h"
#include "KestrevaneSDK/lists/VisibleStoryItem.h"
#include "KestrevaneSDK/lists/ZoomTransitionDelegate.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDataSource.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDelegate.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

class FeedStories;
struct Image;
class Reader;
class Story;

/// What the collection delegate asks of its list view: a new reader over the list's stories
/// (those hidden from the reader left out) with the list as its owner, kept by the list; and,
/// when the platform refused to present that reader, that the list forgets it (it never
/// opened, so no close will tell the list).
class StoryViewProtocol {
public:
    virtual ~StoryViewProtocol() = default;
    virtual std::shared_ptr<Reader> createReader() = 0;
    virtual void readerNotShown(const std::shared_ptr<Reader>& reader) { (void)reader; }
};

class StoryViewCollectionDelegate : public platform::CollectionViewDataSource,
                                    public platform::CollectionViewDelegate,
                                    public std::enable_shared_from_this<StoryViewCollectionDelegate> {
public:
    StoryViewCollectionDelegate() = default;

    std::weak_ptr<StoryViewProtocol> parentStoryView;
    std::weak_ptr<platform::ViewController> target;
    std::weak_ptr<Reader> reader;
    std::weak_ptr<platform::CollectionView> collectionView;
    std::shared_ptr<EditorCellProtocol> editorCell;
    std::optional<ListDirection> direction;
    std::shared_ptr<FeedStories> feedStories;
    std::shared_ptr<StoryCellProtocol> storyCell;
    std::shared_ptr<FavoriteCellProtocol> favoriteCell;
    std::shared_ptr<ZoomTransitionDelegate> transitionDelegate;
    std::vector<std::shared_ptr<Story>> content;
    std::string feed = "default";
    StoryType storyType = StoryType::story;
    std::optional<PanelSettings> panelSettings;
    bool isEditorEnabled = false;
    bool isOnWindow = false;
    std::function<void(const std::string&, ActionType, const StoriesType&)> storyReader;
    std::function<void()> favoriteCellDidSelect;
    std::function<void()> editorCellDidSelect;
    std::function<platform::Size()> onSizeForItem;
    std::function<platform::EdgeInsets()> onInsetForSection;
    std::function<double()> onMinimumLineSpacingForSection;
    std::function<double()> onMinimumInteritemSpacingForSection;
    std::function<void(const std::vector<VisibleStoryItem>&)> onVisibleAreaUpdated;
    std::vector<VisibleStoryItem> shownItems;
    platform::Point scrollVelocity;

    /// 1 when the editor cell is item 0, else 0.
    int editorOffset() const;
    /// Whether the favorites cell closes the list (favorites on and previews kept).
    bool showsFavoriteCell() const;

    // ---- data source -------------------------------------------------------------------------
    int numberOfItems(platform::CollectionView& cv, int section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& cv,
                                                              platform::IndexPath indexPath) override;

    // ---- delegate ----------------------------------------------------------------------------
    void didHighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) override;
    void didUnhighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) override;
    std::optional<platform::Size> sizeForItem(platform::CollectionView& cv, platform::CollectionViewLayout& layout,
                                              platform::IndexPath indexPath) override;
    std::optional<platform::EdgeInsets> insetForSection(platform::CollectionView& cv,
                                                        platform::CollectionViewLayout& layout, int section) override;
    std::optional<double> minimumLineSpacingForSection(platform::CollectionView& cv,
                                                       platform::CollectionViewLayout& layout, int section) override;
    std::optional<double> minimumInteritemSpacingForSection(platform::CollectionView& cv,
                                                            platform::CollectionViewLayout& layout,
                                                            int section) override;
    void didSelectItem(platform::CollectionView& cv, platform::IndexPath indexPath) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(platform::ScrollView& scrollView, platform::Point velocity,
                                   platform::Point& targetContentOffset) override;
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

    // ---- impressions and visible areas -------------------------------------------------------
    /// Records an impression for every story cover on screen; flushes the reading statistics
    /// when `flush` is true.
    void sendShownStatistics(bool flush);
    /// Merges the visible share of every story cover on screen into `shownItems`; hands them
    /// to `onVisibleAreaUpdated` and empties them when `notify` is true.
    void updateVisibleArea(bool notify);
    /// The part of `view` its ancestors and the screen leave visible, in screen coordinates.
    static platform::Rect visibleScreenFrame(const platform::View& view);
    void recordVisibleItem(const Story& story, int index, double visiblePercents);

    /// The size of every cover for `direction` in a list of `bounds` (see the header comment).
    static platform::Size defaultItemSize(const std::optional<ListDirection>& direction, platform::Size bounds,
                                          double projectRatio);
    /// The cover image of a list of images: the entry object's quality first, else the first.
    static std::optional<platform::URL> coverImageURL(const std::vector<Image>& images);

protected:
    /// Fills a story cell for `story` at item `item`.
    void fillStoryCell(StoryCellProtocol& cell, platform::CollectionViewCell& view, const Story& story, int item,
                       bool alwaysOpened, bool applyLayoutDirection);
    std::shared_ptr<platform::CollectionViewCell> dequeueStoryCell(platform::CollectionView& cv,
                                                                   platform::IndexPath indexPath, int storyIndex,
                                                                   bool favoritesList);
    void highlightStoryCell(platform::CollectionView& cv, platform::IndexPath indexPath, bool highlight);
    /// The tap on `content[index]`: event, "ClickOnStory", then deep link, game or reader.
    void openStory(std::size_t index, int eventIndex, bool favoritesList);
    void handOverShownItems();
    virtual platform::EdgeInsets defaultSectionInset() const { return {0, 4, 0, 4}; }
    virtual bool isFavoritesList() const { return false; }
    std::shared_ptr<Reader> openReader() const;
};

/// The favorites list's delegate: only the favorite stories, always drawn as opened, no
/// editor or favorites cell, taps and impressions reported with the source "favorite", and a
/// bottom inset of 4.
class FavoriteViewCollectionDelegate : public StoryViewCollectionDelegate {
public:
    int numberOfItems(platform::CollectionView& cv, int section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& cv,
                                                              platform::IndexPath indexPath) override;
    void didHighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) override;
    void didUnhighlightItem(platform::CollectionView& cv, platform::IndexPath indexPath) override;
    void didSelectItem(platform::CollectionView& cv, platform::IndexPath indexPath) override;

protected:
    platform::EdgeInsets defaultSectionInset() const override { return {0, 4, 4, 4}; }
    bool isFavoritesList() const override { return true; }
};

} // namespace kestrevane
