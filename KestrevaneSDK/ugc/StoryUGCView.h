#pragma once
// The public user-story list: the covers of the user's stories ("ugc/feed", filtered by the
// dictionary given at construction and sent as "f"), optionally preceded by the editor cell.
// The host makes it (`make`), sets `target`, the cell prototypes, `isEditorEnabled`, the
// layout closures and callbacks, places it in a screen and calls `create()`; a tap on a cover
// opens the reader (this view is its owner); a tap on the editor cell only calls
// `editorCellDidSelect` (the list's, else the entry object's): the host opens the editor.
//
// Properties the collection delegate also uses are written through setters that pass the new
// value on at once (`setOnActionWith` becomes the delegate's `storyReader`); setting
// `direction` also switches the flow layout's scroll direction and reloads. Every host
// callback is the list's own when set, else the entry object's of the same name; callbacks
// that take a `StoriesType` get `ugcList`.
//
// Loading: `create()` and `refresh()` check only the service key ("NetworkFailure" posted at
// once, the host's failure event on a later turn). `create()` loads when the list has no
// stories, no reader and no load under way; otherwise it writes the warning "StoryView already
// created". `refresh()` always loads (also on "RefreshLists"). A successful answer: the host's
// ugcStoriesLoaded event on a later turn, "UGCStoriesLoaded" {"count", "stories"} at once, the
// covers replaced, an open reader kept in step (stories hidden from the reader left out; an
// unchanged list of ids leaves its pages alone), one redraw followed by impressions (flushed),
// the visible-area report and, after `create()`, the end of the "widget_init" timing; then
// `storiesDidUpdated`. A failed answer keeps the covers and reports `storiesDidUpdated` with
// whether there are any; offline the story service has told the host and the list reports
// nothing. A load that does not end with covers drops its "widget_init" timing unreported.
//
// The list shows no favorites cell. The covers keep their order when the reader closes.
// Main thread only.
//
// Renames C++ forces: `init(frame:filter:)` is `make(frame, filter)`; the reader-owner methods
// keep the core interface's names (`readerOpenLink`, `readerWillShow`, `readerDidClose`,
// `readerGoodItemSelected`, `readerGetGoodsObject`, `readerShowStory`); the layout closures
// are reached through `sizeForItem()` / `setSizeForItem` and so on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

class StoryUGCView : public StoryListBase, public StoryViewProtocol, public ReaderDeleagate {
public:

    /// A list whose every load sends `filter` as "f" (a JSON object).
    static std::shared_ptr<StoryUGCView> make(const platform::Rect& frame, nlohmann::ordered_json filter);
    /// A list that sends no filter.
    static std::shared_ptr<StoryUGCView> make(const platform::Rect& frame);
    /// Use `make`; public only for std::make_shared.
    explicit StoryUGCView(const platform::Rect& frame);
    ~StoryUGCView() override;

    // ---- host properties ---------------------------------------------------------------------
    bool isContent() const { return !content.empty(); }
    // (the properties both lists share: StoryListBase.h)

    // ---- operations --------------------------------------------------------------------------
    void create();
    void refresh();
    /// Collects the visible share of the covers without reporting it.
    void collectVisibleAreaData();
    /// Collects and reports the visible share of the covers to `onVisibleAreaUpdated`.
    void updateVisibleArea();

    // ---- list state (read by the library and tests) ------------------------------------------
    std::vector<std::shared_ptr<Story>> content;
    std::shared_ptr<Reader> reader;
    /// The filter every load sends as "f"; null when the list sends none.
    std::shared_ptr<const nlohmann::ordered_json> payload;
    /// Handed to every new reader; the list itself never fills it.
    std::shared_ptr<FeedStories> feedStories;

    std::shared_ptr<Reader> createReader() override;
    /// Forgets `reader` when it is this list's (the platform refused to present it).
    void readerNotShown(const std::shared_ptr<Reader>& reader) override;
    void registerCells();

    // ---- notifications -----------------------------------------------------------------------
    void storyUpdate(const platform::Notification& notification);
    void cacheCleared(const platform::Notification& notification);
    void refreshLists(const platform::Notification& notification);

    // ---- reader owner ------------------------------------------------------------------------
    void readerOpenLink(const std::shared_ptr<ReaderProtocol>& reader, ActionType type,
                        const std::string& link) override;
    void readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& reader,
                                const std::shared_ptr<GoodsObjectProtocol>& item) override;
    void readerWillShow(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) override;
    /// The host's lookup (the list's, else the entry object's); without one the widget is
    /// closed, so that it never waits.
    void readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    void readerShowStory(const std::shared_ptr<ReaderProtocol>& reader, long storyID, int slideIndex,
                         std::optional<PanelSettings> panelSettings) override;

    void didMoveToWindow() override;
    void layoutSubviews() override;

private:
    void setupCollection();
    void observe(const char* name, void (StoryUGCView::*handler)(const platform::Notification&));
    std::weak_ptr<StoryUGCView> weakSelf();
    /// Reports a missing service key; true when the list may load.
    bool serviceKeyPresent() const;
    void load(std::optional<std::string> timingKey, bool refreshing);
    void loadCompleted(std::vector<std::shared_ptr<Story>> stories, std::optional<std::string> timingKey,
                       bool refreshing);
    void reportStoriesDidUpdated();
    void updateReaderStories();
    int editorOffset() const;
    std::vector<std::shared_ptr<Story>> readerStories() const;

    /// Loads sent and not yet answered.
    int loadsUnderWay_ = 0;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane
