#pragma once
// The public story list: the covers of one feed's stories, or of the user's favorite stories,
// in a horizontal strip or a vertical grid. The host makes it (`make`), sets its appearance,
// cell prototypes and callbacks, places it in a screen and calls `create()` once; a tap opens
// the reader (this view is its owner) and the list keeps its covers in step with the library's
// notifications.
//
// Properties the collection delegate also uses are written through setters, which pass the
// new value on at once (shared with the user-story list: StoryListBase.h). A list's own
// callbacks and layout answers take precedence over the entry object's of the same names.
//
// Loading (`create`): the configuration checks (failure event queued on the main queue, the
// notification at once, an error record for the user checks, a warning "StoryView already
// created" for a second create of a loaded list), then the feed (or favorites) request. On
// the answer: "StoriesLoaded" at once, `storiesDidUpdated`, the host's storiesLoaded event on
// a later turn, one redraw of the section, then impressions (flushed), visible areas and the
// end of the "widget_init" timing. A failed load reports `storiesDidUpdated(false)`; offline
// nothing is reported and the list stays as it was.
//
// Refreshing (`refresh`): the same checks without the "already created" one; parked while the
// entry object force-closes readers (each list keeps its own parked refresh, run on the next
// "RefreshLists"); after closing an open list or stack reader it starts over. Content changes
// and the collection view always agree: a list outside a window reloads its data instead of
// animating. A failed refresh empties the list; offline it keeps its covers.
//
// Notifications are handled on the main queue (at once when posted there). Main thread only.
//
// Renames C++ forces: `init(frame:feed:favorite:)` is `make(frame, feed, favorite)`; the
// reader-owner methods keep the core interface's names (`readerOpenLink` for
// `storyReader(_:actionWith:for:)`, `readerWillShow`, `readerDidClose`, `readerGoodItemSelected`,
// `readerGetGoodsObject`, `readerShowStory`).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/lists/EditorCellProtocol.h"
#include "KestrevaneSDK/lists/ListDirection.h"
#include "KestrevaneSDK/lists/StoryListBase.h"
#include "KestrevaneSDK/lists/StoryCellProtocol.h"
#include "KestrevaneSDK/lists/StoryViewCollectionDelegate.h"
#include "KestrevaneSDK/lists/VisibleStoryItem.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class FeedStories;
class Reader;
class Story;

class StoryView : public StoryListBase, public StoryViewProtocol, public ReaderDeleagate {
public:

    /// A list of the feed `feed`, or the favorites list when `favorite` is true.
    static std::shared_ptr<StoryView> make(const platform::Rect& frame, const std::string& feed, bool favorite);
    /// A list of the feed "default".
    static std::shared_ptr<StoryView> make(const platform::Rect& frame);
    explicit StoryView(const platform::Rect& frame);
    ~StoryView() override;

    // ---- host properties ---------------------------------------------------------------------
    bool isFavoriteView = false;
    std::shared_ptr<FavoriteCellProtocol> favoriteCell() const { return favoriteCell_; }
    void setFavoriteCell(std::shared_ptr<FavoriteCellProtocol> cell);
    bool isContent() const { return !content.empty(); }
    const std::optional<PanelSettings>& panelSettings() const { return panelSettings_; }
    void setPanelSettings(std::optional<PanelSettings> settings);
    // (the properties both lists share: StoryListBase.h)

    // ---- operations --------------------------------------------------------------------------
    void create();
    void refresh(std::optional<std::string> newFeed, std::optional<std::vector<std::string>> newTags);
    /// Collects the visible share of the covers without reporting it.
    void collectVisibleAreaData();
    /// Collects and reports the visible share of the covers to `onVisibleAreaUpdated`.
    void updateVisibleArea();

    // ---- list state (read by the library and tests) ------------------------------------------
    std::vector<std::shared_ptr<Story>> content;
    std::optional<std::string> feed = "default";
    std::shared_ptr<Reader> reader;
    std::shared_ptr<FeedStories> feedStories;
    bool needReload = true;

    std::shared_ptr<Reader> createReader() override;
    /// Forgets `reader` when it is this list's (the platform refused to present it).
    void readerNotShown(const std::shared_ptr<Reader>& reader) override;
    void registerCells();

    // ---- notifications -----------------------------------------------------------------------
    void updateFavorites(const platform::Notification& notification);
    void remoteUnFavorites(const platform::Notification& notification);
    void storyUpdate(const platform::Notification& notification);
    void cacheCleared(const platform::Notification& notification);
    void statisticUpdate(const platform::Notification& notification);
    void refreshLists(const platform::Notification& notification);

    // ---- reader owner ------------------------------------------------------------------------
    void readerOpenLink(const std::shared_ptr<ReaderProtocol>& reader, ActionType type,
                        const std::string& link) override;
    void readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& reader,
                                const std::shared_ptr<GoodsObjectProtocol>& item) override;
    void readerWillShow(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    void readerShowStory(const std::shared_ptr<ReaderProtocol>& reader, long storyID, int slideIndex,
                         std::optional<PanelSettings> panelSettings) override;

    /// Whether `a` goes before `b` in `order` (favorite ids in their kept order); stories
    /// missing from it go after all others.
    static bool favoritesOrderComparator(const Story& a, const Story& b, const std::vector<std::string>& order);

    void didMoveToWindow() override;
    void layoutSubviews() override;

private:
    void setupCollection();
    void observe(const char* name, void (StoryView::*handler)(const platform::Notification&));
    std::weak_ptr<StoryView> weakSelf();
    /// The list's kind for host callbacks: its feed, or none for the favorites list.
    StoriesType storiesType() const;
    /// Hands `content` to the delegate and the collection view together: inside a batch when
    /// the list is in a window, else with a plain reload. `changes` runs inside the batch.
    void applyContent(std::vector<std::shared_ptr<Story>> stories, const std::function<void()>& changes,
                      std::function<void()> completion);
    void reportStoriesDidUpdated(bool favoritesKind);
    void sendStoriesLoadedEvent(const std::vector<std::shared_ptr<Story>>& stories);
    void finishLoad(const std::optional<std::string>& timingKey);
    void loadCompleted(const std::shared_ptr<FeedStories>& answer, const std::optional<std::string>& timingKey);
    void refreshCompleted(const std::shared_ptr<FeedStories>& answer, const std::optional<std::string>& newFeed);
    void updateReaderStories();
    int editorOffset() const;

    std::shared_ptr<FavoriteCellProtocol> favoriteCell_;
    std::optional<PanelSettings> panelSettings_;
    /// A refresh put off while the entry object force-closed the readers (this list's own).
    struct ParkedRefresh {
        std::optional<std::string> feed;
        std::optional<std::vector<std::string>> tags;
    };
    /// Empty when none is parked.
    ParkedRefresh parkedRefresh_;
    bool shownStepScheduled_ = false;
    std::mutex lock_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane
