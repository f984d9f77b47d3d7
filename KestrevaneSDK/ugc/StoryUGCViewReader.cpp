// The user-story list's notification handlers and its answers to the reader it opened.
#include <algorithm>

#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/ugc/StoryUGCView.h"

namespace kestrevane {

namespace {



} // namespace

// ---- notifications ------------------------------------------------------------------------------

void StoryUGCView::storyUpdate(const platform::Notification& notification) {
    // The handler works by id alone. Without an id, or with one this list does not hold, it stops
    // before anything is changed or stored.
    const auto id = platform::userInfoValue<std::string>(notification.userInfo, "id");
    if (!id) return;
    auto found = std::find_if(content.begin(), content.end(), [&](const auto& s) { return s->serverID() == *id; });
    if (found == content.end()) return;
    Story& story = **found;
    story.opened = true;
    // A missing "unfavoriteID" is an empty optional, which never equals an id, so the favorite
    // mark then stays as it was.
    if (platform::userInfoValue<std::string>(notification.userInfo, "unfavoriteID") == story.serverID())
        story.favorite = false;
    LocalDataManager::shared().markOpened(*id);
    // Turns the place in `content` into an item index: the third story has offset 2 and becomes
    // item 3 when the editor cell is shown, otherwise item 2.
    const auto indexPath = platform::IndexPath::make(static_cast<int>(found - content.begin()) + editorOffset(), 0);
    followStory(reader, notification.userInfo, indexPath, true);
}

void StoryUGCView::cacheCleared(const platform::Notification& notification) {
    (void)notification;
    // A reader that is already open keeps its pages. One that is not is dropped, and the next
    // createReader() builds from the current covers.
    if (reader && !reader->isOpened()) reader = nullptr;
}

void StoryUGCView::refreshLists(const platform::Notification& notification) {
    (void)notification;
    // Loads even when create() has never been called on this list, since refresh() does not look
    // at the list's state.
    refresh();
}

// ---- reader owner ---------------------------------------------------------------------------

void StoryUGCView::readerOpenLink(const std::shared_ptr<ReaderProtocol>& openReader, ActionType type,
                                  const std::string& link) {
    (void)openReader;
    // Exactly one of the three paths runs: the list's handler, else the entry object's, else the
    // link is opened externally. A host that sets either handler therefore takes over opening
    // links altogether.
    if (onActionWith_) {
        auto handler = onActionWith_;
        handler(link, type, StoriesType::ugcList());
    } else if (auto global = Kestrevane::shared().onActionWith) {
        global(link, type, StoriesType::ugcList());
    } else {
        openExternalLink(link, "storyReader(_:actionWith:for:)", __LINE__);
    }
}

void StoryUGCView::readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& openReader,
                                          const std::shared_ptr<GoodsObjectProtocol>& item) {
    (void)openReader;
    // With neither handler set the selection is dropped; there is no fallback as there is for
    // links.
    if (goodItemSelected) {
        auto handler = goodItemSelected;
        handler(item, StoriesType::ugcList());
    } else if (auto global = Kestrevane::shared().goodItemSelected) {
        global(item, StoriesType::ugcList());
    }
}

void StoryUGCView::readerWillShow(const std::shared_ptr<ReaderProtocol>& openReader) {
    (void)openReader;
    if (storyReaderWillShow) {
        auto handler = storyReaderWillShow;
        handler(StoriesType::ugcList());
    } else if (auto global = Kestrevane::shared().storyReaderWillShow) {
        global(StoriesType::ugcList());
    }
}

// The statistics and the visible area are reported first, then the host is called, and only then
// is the reader let go. During the host's callback `reader` is still set, so a create() made from
// there is refused.
void StoryUGCView::readerDidClose(const std::shared_ptr<ReaderProtocol>& closedReader) {
    if (collectionDelegate) {
        collectionDelegate->sendShownStatistics(false);
        collectionDelegate->updateVisibleArea(true);
    }
    if (storyReaderDidClose) {
        auto handler = storyReaderDidClose;
        handler(StoriesType::ugcList());
    } else if (auto global = Kestrevane::shared().storyReaderDidClose) {
        global(StoriesType::ugcList());
    }
    reader = nullptr;
    if (collectionDelegate) collectionDelegate->reader.reset();
    // The entry object forgets this reader only: another list's reader shown since stays.
    auto& entry = Kestrevane::shared();
    // The null test matters because an expired `listReader` locks to null and would otherwise
    // match a null argument.
    if (closedReader && entry.listReader.lock() == closedReader) entry.listReader.reset();
}

// `complete` is moved into exactly one of the two lookups. The return after the list's own handler
// keeps the moved-from value from being passed on a second time.
void StoryUGCView::readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    if (getGoodsObject) {
        auto handler = getGoodsObject;
        handler(skus, std::move(complete));
        return;
    }
    // The host's lookup, or a close when it has none (the widget would wait for ever).
    Kestrevane::shared().readerGetGoodsObject(skus, std::move(complete));
}

// The story is fetched before anything closes, so a failed request leaves the open reader as it
// is. Only the success of the answer counts here; the story is shown later by its id.
void StoryUGCView::readerShowStory(const std::shared_ptr<ReaderProtocol>& openReader, long storyID, int slideIndex,
                                   std::optional<PanelSettings> panelSettings) {
    (void)openReader;
    std::weak_ptr<StoryUGCView> weak = weakSelf();
    const std::string id = std::to_string(storyID);
    StoryService::getSingle(id, false, [weak, id, slideIndex, panelSettings](StoryService::StoryResult result) {
        auto self = weak.lock();
        if (!self || result.isFailure()) return;
        auto host = self->target();
        // Checked after the answer and not before the request, because the target or the reader
        // may have gone in the meantime.
        if (!host || !self->reader) return;
        // Held weakly so that a pending close does not keep the host's screen alive; if it has
        // gone, nothing is shown.
        std::weak_ptr<platform::ViewController> weakHost = host;
        // The reader's custom close, then the story alone over the list's target.
        self->reader->close(2, [weakHost, id, slideIndex, panelSettings] {
            auto from = weakHost.lock();
            if (!from) return;
            // The start index is state shared through the entry object, so it is set directly
            // before the call that shows the story. A slideIndex of 3 is stored as 3.
            Kestrevane::shared().startCardIndex = slideIndex;
            Kestrevane::shared().showSingleForStoryUGCView(id, from, false, panelSettings);
        });
    });
}

} // namespace kestrevane
