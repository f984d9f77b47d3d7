// Creating and refreshing a story list.
#include <algorithm>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// Loads a list's stories and draws them, first through create() and later through refresh(). Both
// check the configuration, ask StoryService for the stories, put the answer in `content` and, when
// favorites apply, fetch their previews before drawing. `content` is what the list holds, while
// the delegate's own `content` is what the collection view counts and draws; applyContent brings
// the two together. Answers come back through weak pointers, so a list may disappear during a
// load, and `content` must be set before the host is told, since the report reads it.
constexpr const char* kAlreadyCreated = "StoryView already created";

// Gives an empty list when there is no network client or it has no settings yet, so callers need
// no check of their own.
std::vector<std::string> listSettingsTags() {
    auto client = AreaService<NetworkClient>::get();
    auto settings = client ? client->settings() : std::nullopt;
    return settings ? settings->tags() : std::vector<std::string>();
}

/// The checks shared by creating and refreshing (`phrase` ends the settings message).
ConfigurationCheck listConfigurationCheck(const std::string& phrase, bool favorite, std::vector<std::string> tags) {
    ConfigurationCheck check;
    check.settingsPhrase = phrase;
    if (favorite) check.anonymousPhrase = "display the list of favorite stories.";
    check.deviceID = true;
    check.userIDSize = true;
    check.tagsToSend = std::move(tags);
    return check;
}

// Picks out the failures that create() logs itself; after any other failed check it returns
// without a log line of its own.
bool isUserCheckMessage(const std::string& message) {
    return message == ConfigurationMessages::deviceID || message == ConfigurationMessages::userIDSize ||
           message == ConfigurationMessages::tagSize;
}

// Keeps the order of the stories. Every pointer is dereferenced, so the list must hold no null
// story.
std::vector<WidgetStory> listWidgetEntries(const std::vector<std::shared_ptr<Story>>& stories) {
    std::vector<WidgetStory> entries;
    entries.reserve(stories.size());
    for (const auto& story : stories) entries.push_back(WidgetStory::from(*story));
    return entries;
}

// A list's answer is read only while the list exists.
StoryService::FeedReading listReading(const std::weak_ptr<StoryView>& weak) {
    // The test captures the weak pointer, so a pending request does not keep the list alive.
    StoryService::FeedReading reading;
    reading.wanted = [weak] { return !weak.expired(); };
    return reading;
}

void completeWidgetInitTiming(const std::optional<std::string>& key) {
    // A missing key means no timing task was started, so there is nothing to complete.
    if (!key) return;
    AreaService<Profiling>::get()->completeTask(*key, platform::Clock::shared().now(), TimingKind::widgetInit,
                                                std::nullopt);
}

} // namespace

// Fills only the cell slots that are still empty, so cells set earlier stay. This lets refresh()
// call it again after create().
void StoryView::registerCells() {
    if (!storyCell_) setStoryCell(std::make_shared<StoryCell>());
    if (!favoriteCell_) setFavoriteCell(std::make_shared<FavoriteCell>());
    // Without a collection view the first two default cells are still set, but nothing is
    // registered and the default editor cell waits for a later call.
    if (!collectionView) return;
    registerCellPrototype(*collectionView, storyCell_);
    registerCellPrototype(*collectionView, favoriteCell_);
    if (!editorCell_) setEditorCell(std::make_shared<EditorCell>());
    registerCellPrototype(*collectionView, editorCell_);
}

void StoryView::reportStoriesDidUpdated(bool favoritesKind) {
    // A favorites report carries the list type without a feed, whatever storiesType() would give.
    const StoriesType type = favoritesKind ? StoriesType::list(std::nullopt) : storiesType();
    if (storiesDidUpdated) {
        // The handler is called through a copy, so it may replace or clear `storiesDidUpdated`
        // while it runs. The list's own handler takes precedence, and the shared one is called
        // only when the list has none.
        auto handler = storiesDidUpdated;
        handler(!content.empty(), type);
    } else if (auto global = Kestrevane::shared().storiesDidUpdated) {
        global(!content.empty(), type);
    }
}

// Reads the stories on the calling thread and hands only the finished payloads to the background
// queue, which captures no Story. The event itself is raised back on the main queue. An empty list
// still sends an event, with no payloads.
void StoryView::sendStoriesLoadedEvent(const std::vector<std::shared_ptr<Story>>& stories) {
    const std::string listFeed = feed.value_or(std::string());
    std::vector<platform::UserInfo> payloads;
    payloads.reserve(stories.size());
    for (std::size_t i = 0; i < stories.size(); ++i) {
        const Story& story = *stories[i];
        payloads.push_back({{"id", story.serverID()},
                            {"title", story.statTitle},
                            {"tags", story.tags},
                            {"slidesCount", static_cast<int>(story.cardsCount())},
                            {"index", static_cast<int>(i)},
                            {"feed", listFeed},
                            {"source", std::string("list")},
                            {"ugcPayload", story.ugcPayload}});
    }
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::userInitiated)
        .async([payloads = std::move(payloads), listFeed] {
            auto data = DataFactory::storiesData(payloads, StoryType::story);
            platform::MainQueue::shared().async([data = std::move(data), listFeed] {
                Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::StoriesLoaded{listFeed, data}});
            });
        });
}

// `changes` must describe the step from the delegate's current items to `stories`, for example a
// section reload or matching deletions. `completion` runs only on the animated path: it is dropped
// when the view or delegate is missing and when the list is not in a window, so a caller that
// depends on it must cover those cases.
void StoryView::applyContent(std::vector<std::shared_ptr<Story>> stories, const std::function<void()>& changes,
                             std::function<void()> completion) {
    if (!collectionView || !collectionDelegate) return;
    if (!window()) {
        // Not on screen: nothing to animate; the data and the view change together.
        collectionDelegate->content = std::move(stories);
        collectionView->reloadData();
        return;
    }
    auto delegate = collectionDelegate;
    // The data is swapped inside the update block because the collection view compares item counts
    // before and after it; swapping earlier would make the counts disagree with `changes`. The
    // block captures locals by reference, so it has to run before this method returns.
    collectionView->performBatchUpdates(
        [&] {
            delegate->content = std::move(stories);
            changes();
        },
        [completion = std::move(completion)](bool) {
            // The finished flag is ignored, so an interrupted animation still completes the
            // caller's work.
            if (completion) completion();
        });
}

// ---- create ---------------------------------------------------------------------------------

void StoryView::create() {
    const auto failed = listConfigurationCheck("create StoryView", isFavoriteView, listSettingsTags()).run();
    if (failed) {
        if (isUserCheckMessage(*failed)) logError(KSVLogLevel::initializ, *failed, "create()", __LINE__);
        return;
    }
    // A list counts as created once it has a reader or stories. After an answer with no stories
    // both are still empty, so create() may be called again and loads anew.
    if (reader || !content.empty()) {
        logWarning(KSVLogLevel::initializ, kAlreadyCreated, "create()", __LINE__);
        return;
    }
    registerCells();
    // The timing starts before the request, and its key travels through the callbacks so that
    // whichever one ends the load can complete it.
    const auto timingKey =
        AreaService<Profiling>::get()->startTask(TimingKind::widgetInit, std::nullopt, platform::Clock::shared().now());
    std::weak_ptr<StoryView> weak = weakSelf();
    StoryService::getStoriesWith(feed.value_or(std::string()), listSettingsTags(), isFavoriteView,
                                 [weak, timingKey](StoryService::FeedResult result) {
                                     auto self = weak.lock();
                                     // The list is gone, but its timing task lives in the
                                     // profiling service and still has to be ended.
                                     if (!self) return completeWidgetInitTiming(timingKey);
                                     if (result.isFailure()) {
                                         completeWidgetInitTiming(timingKey);
                                         // Offline the story service has told the host; the
                                         // list waits for the host to try again.
                                         if (StoryServiceReports::isConnected()) self->reportStoriesDidUpdated(false);
                                         return;
                                     }
                                     self->loadCompleted(*result.valueIfSuccess(), timingKey);
                                 },
                                 listReading(weak));
}

// Draws `content` and ends the timing once. In a window the batch completion does it, after the
// impressions and visible areas have been taken from the reloaded cells.
void StoryView::finishLoad(const std::optional<std::string>& timingKey) {
    std::weak_ptr<StoryView> weak = weakSelf();
    applyContent(content, [&] { collectionView->reloadSections({0}); },
                 [weak, timingKey] {
                     if (auto self = weak.lock(); self && self->collectionDelegate) {
                         self->collectionDelegate->sendShownStatistics(true);
                         self->collectionDelegate->updateVisibleArea(true);
                     }
                     completeWidgetInitTiming(timingKey);
                 });
    // Outside a window applyContent drops the completion, so the timing is ended here instead.
    if (!window()) completeWidgetInitTiming(timingKey);
}

void StoryView::loadCompleted(const std::shared_ptr<FeedStories>& answer, const std::optional<std::string>& timingKey) {
    // A successful answer may still be null; it is treated as a list with no stories.
    const auto stories = answer ? answer->stories : std::vector<std::shared_ptr<Story>>();
    if (!isFavoriteView) {
        feedStories = answer;
        collectionDelegate->feedStories = answer;
    }
    sendStoriesLoadedEvent(stories);
    platform::NotificationCenter::defaultCenter().post(
        "StoriesLoaded", {{"count", static_cast<int>(stories.size())}, {"feed", feed.value_or(std::string())}});
    // Only the list's copy changes here. The delegate keeps its old items until finishLoad, so the
    // collection view's counts stay valid while the favorites are fetched.
    content = stories;
    auto& entry = Kestrevane::shared();
    if (!isFavoriteView) {
        // A missing `hasFavorite` counts as false, and an anonymous user is never asked for
        // favorites.
        if (answer && answer->hasFavorite.value_or(false) && !entry.isAnonymous.load()) {
            std::weak_ptr<StoryView> weak = weakSelf();
            // Drawing waits for the previews because the favorites cell, and with it the item
            // count, depends on whether any are kept.
            StoryService::getFavoriteItems([weak, timingKey, stories](auto result) {
                auto self = weak.lock();
                if (!self) return completeWidgetInitTiming(timingKey);
                if (result.isFailure() && !StoryServiceReports::isConnected()) {
                    // Offline: the list keeps its content undrawn until the next load.
                    completeWidgetInitTiming(timingKey);
                    return;
                }
                // When the request fails while online, the previews kept before stay as they are
                // and the list is drawn all the same.
                if (auto previews = result.valueIfSuccess())
                    CacheManager::shared().simpleFavorites.setWrappedValue(*previews);
                self->finishLoad(timingKey);
                Kestrevane::shared().widgetStories = listWidgetEntries(stories);
                self->reportStoriesDidUpdated(false);
            });
            return;
        }
        // No favorites apply, so the kept previews are emptied before drawing and the favorites
        // cell does not appear.
        CacheManager::shared().simpleFavorites.setWrappedValue({});
        entry.widgetStories = listWidgetEntries(stories);
    }
    finishLoad(timingKey);
    reportStoriesDidUpdated(false);
}

// ---- refresh --------------------------------------------------------------------------------

void StoryView::refresh(std::optional<std::string> newFeed, std::optional<std::vector<std::string>> newTags) {
    auto& entry = Kestrevane::shared();
    // The tags checked are the ones sent: the new ones as the tag rule keeps them.
    std::optional<std::vector<std::string>> tagsToSend;
    // With no new tags this stays empty, and both the check and the request fall back to the tags
    // in the settings.
    if (newTags) tagsToSend = entry.filterTags(*newTags);
    if (listConfigurationCheck("refresh StoryView", isFavoriteView, tagsToSend.value_or(listSettingsTags())).run())
        return;
    // While a forced close is under way the arguments are parked, and refreshLists later runs
    // refresh() with them. The tags are parked unfiltered because that run filters them again. A
    // second call in the meantime replaces the first.
    if (entry.forcedReaderClose) {
        parkedRefresh_ = ParkedRefresh{newFeed, newTags};
        entry.freezeFeed = newFeed;
        entry.freezeTags = newTags;
        return;
    }
    // An open reader is closed first, then refresh() starts over with the same arguments and
    // repeats its checks. The request is reached once both reader references are empty.
    if (entry.listReader.lock() || entry.stackReader) {
        std::weak_ptr<StoryView> weak = weakSelf();
        entry.closeReader([weak, newFeed, newTags] {
            if (auto self = weak.lock()) self->refresh(newFeed, newTags);
        });
        return;
    }
    std::weak_ptr<StoryView> weak = weakSelf();
    // Queued before the request starts, so on the serial main queue the cells are registered ahead
    // of the redraw that the answer queues.
    platform::MainQueue::shared().async([weak] {
        if (auto self = weak.lock()) self->registerCells();
    });
    if (newFeed) {
        std::string lower = *newFeed;
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // a plain char can hold for bytes above 127. A feed "News" is stored and requested as
        // "news".
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        feed = lower;
    }
    if (tagsToSend) entry.setTags(*tagsToSend);
    StoryService::getStoriesWith(feed.value_or(std::string()), tagsToSend.value_or(listSettingsTags()), isFavoriteView,
                                 [weak, newFeed](StoryService::FeedResult result) {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     if (newFeed) self->collectionDelegate->feed = *newFeed;
                                     if (result.isFailure()) {
                                         // Offline the covers stay; a failed answer empties the list.
                                         if (!StoryServiceReports::isConnected()) return;
                                         // The list's copy is emptied at once, so the report below
                                         // already says there are no stories, while the covers go
                                         // when the queued redraw runs.
                                         self->content.clear();
                                         platform::MainQueue::shared().async([weak] {
                                             if (auto me = weak.lock())
                                                 me->applyContent({}, [&] { me->collectionView->reloadSections({0}); }, {});
                                         });
                                         self->reportStoriesDidUpdated(false);
                                         return;
                                     }
                                     self->refreshCompleted(*result.valueIfSuccess(), newFeed);
                                 },
                                 listReading(weak));
}

void StoryView::updateReaderStories() {
    if (!reader) return;
    reader->setDelegate(std::static_pointer_cast<StoryView>(shared_from_this()));
    std::vector<std::shared_ptr<Story>> readerList;
    for (const auto& story : content)
        if (!story->readerHidden) readerList.push_back(story);
    // A reader whose view is not loaded has drawn nothing yet, so its stories can simply be
    // replaced.
    if (!reader->isViewLoaded()) {
        reader->stories = readerList;
    } else {
        const auto& current = reader->stories;
        // Compares ids in order. With ids 7, 9 on both sides the reader is left alone and keeps
        // its own story objects; 9, 7 or a different count reloads it. The size test must come
        // first, since std::equal would otherwise read past a shorter `readerList`.
        const bool same = current && current->size() == readerList.size() &&
                          std::equal(current->begin(), current->end(), readerList.begin(),
                                     [](const auto& a, const auto& b) { return a->serverID() == b->serverID(); });
        if (!same) reader->reload(readerList);
    }
    collectionDelegate->reader = reader;
}

void StoryView::refreshCompleted(const std::shared_ptr<FeedStories>& answer, const std::optional<std::string>& newFeed) {
    (void)newFeed;
    const auto stories = answer ? answer->stories : std::vector<std::shared_ptr<Story>>();
    std::weak_ptr<StoryView> weak = weakSelf();
    {
        // The loaded-list event is queued behind the current work, as the redraw is.
        std::vector<std::shared_ptr<Story>> copy = stories;
        platform::MainQueue::shared().async([weak, copy] {
            if (auto self = weak.lock()) self->sendStoriesLoadedEvent(copy);
        });
    }
    platform::NotificationCenter::defaultCenter().post(
        "StoriesLoaded", {{"count", static_cast<int>(stories.size())}, {"feed", feed.value_or(std::string())}});
    // Must come before updateReaderStories, which builds the reader's list from `content`.
    content = stories;
    updateReaderStories();
    // Built now from this answer, so the favorites callback publishes these entries even if
    // `content` has changed by then.
    const auto widgets = isFavoriteView ? std::vector<WidgetStory>() : listWidgetEntries(stories);
    // Shared by the path with favorites and the one without. It draws whatever `content` holds
    // when it runs, not the stories of this answer, so a newer change is not overwritten by an
    // older one.
    auto redraw = [weak] {
        platform::MainQueue::shared().async([weak] {
            auto self = weak.lock();
            if (!self) return;
            std::weak_ptr<StoryView> inner = self;
            self->applyContent(self->content, [&] { self->collectionView->reloadSections({0}); }, [inner] {
                auto me = inner.lock();
                if (!me || !me->collectionDelegate) return;
                me->collectionDelegate->sendShownStatistics(true);
                me->collectionDelegate->updateVisibleArea(true);
            });
        });
    };
    if (!isFavoriteView && answer && answer->hasFavorite.value_or(false) && !Kestrevane::shared().isAnonymous.load()) {
        StoryService::getFavoriteItems([weak, widgets, redraw](auto result) {
            auto self = weak.lock();
            if (!self) return;
            // Offline, the new stories stay in `content`, but this answer neither redraws the
            // covers nor reports to the host.
            if (result.isFailure() && !StoryServiceReports::isConnected()) return;
            if (auto previews = result.valueIfSuccess()) CacheManager::shared().simpleFavorites.setWrappedValue(*previews);
            redraw();
            if (!self->isFavoriteView) Kestrevane::shared().widgetStories = widgets;
            self->reportStoriesDidUpdated(false);
        });
        return;
    }
    // This only queues the drawing, so the widget entries and the host's report do not wait for
    // the covers to change.
    redraw();
    if (!isFavoriteView) Kestrevane::shared().widgetStories = widgets;
    reportStoriesDidUpdated(false);
}

} // namespace kestrevane
