/*
 * Sets up the user-story list, loads its covers and keeps the collection view and an open reader
 * in step with them. Both create() and refresh() go through load(), whose answer reaches
 * loadCompleted(); that method replaces `content`, hands a copy to the collection delegate and
 * tells the host. The delegate draws from its own copy, so the two must change together with a
 * redraw. Work that runs later holds the view weakly and does nothing to a view that has gone.
 * `loadsUnderWay_`, `content` and `reader` together decide whether create() may load.
 */
#include "KestrevaneSDK/ugc/StoryUGCView.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

constexpr double kUGCShownStatisticsDelay = 0.5;
constexpr const char* kUGCAlreadyCreated = "StoryView already created";


/// The user-story list's delegate: the shared one without a favorites cell (the list has no
/// favorites prototype to show there).
class UGCListCollectionDelegate final : public StoryViewCollectionDelegate {
public:
    // An empty list shows nothing, not even the editor cell. With 5 stories and an editor offset
    // of 1 the section has 6 items.
    int numberOfItems(platform::CollectionView& cv, int section) override {
        (void)cv, (void)section;
        if (content.empty()) return 0;
        return static_cast<int>(content.size()) + editorOffset();
    }
};

// Without a key, as in a refresh, there is no timing to end. Each started key must come through
// here once, either completed or cancelled, or its task stays open.
void endWidgetInitTiming(const std::optional<std::string>& key, bool completed) {
    if (!key) return;
    auto profiling = AreaService<Profiling>::get();
    if (completed) {
        profiling->completeTask(*key, platform::Clock::shared().now(), TimingKind::widgetInit, "widget_init");
    } else {
        profiling->cancelTask(*key);
    }
}

} // namespace

// Construction takes two steps because setupCollection() needs shared_from_this(), which works
// only once a shared_ptr owns the view. The filter is stored as const and copied for each load, so
// it stays the same for the life of the list.
std::shared_ptr<StoryUGCView> StoryUGCView::make(const platform::Rect& frame, nlohmann::ordered_json filter) {
    auto view = std::make_shared<StoryUGCView>(frame);
    view->payload = std::make_shared<const nlohmann::ordered_json>(std::move(filter));
    view->setupCollection();
    return view;
}

std::shared_ptr<StoryUGCView> StoryUGCView::make(const platform::Rect& frame) {
    auto view = std::make_shared<StoryUGCView>(frame);
    view->setupCollection();
    return view;
}

StoryUGCView::StoryUGCView(const platform::Rect& frame)
    : StoryListBase(frame) {}

// Weak references no longer lock at this point, so handlers still waiting on the main queue do
// nothing. What the reader has presented is dismissed while the reader is still held; after that
// the references are dropped.
StoryUGCView::~StoryUGCView() {
    observers_.clear();
    if (reader) {
        if (auto presented = reader->presentedController()) presented->dismiss(false);
    }
    reader = nullptr;
    collectionDelegate = nullptr;
}

// The delegate gets its owner and story type before installCollection() runs, and the observers
// are added last, when the list is complete.
void StoryUGCView::setupCollection() {
    collectionDelegate = std::make_shared<UGCListCollectionDelegate>();
    auto& d = *collectionDelegate;
    d.parentStoryView = std::static_pointer_cast<StoryUGCView>(shared_from_this());
    d.storyType = StoryType::storyUGC;
    d.feed = std::string();
    installCollection();

    observe(NotificationNames::storyUpdate, &StoryUGCView::storyUpdate);
    observe(NotificationNames::CacheCleared, &StoryUGCView::cacheCleared);
    observe(NotificationNames::RefreshLists, &StoryUGCView::refreshLists);
}

// On the main thread the handler runs inside the post itself; from another thread it runs on a
// later turn, and the poster does not wait for it. The queued copy carries the name and the user
// info with a null between them, so handlers may use only those two.
void StoryUGCView::observe(const char* name, void (StoryUGCView::*handler)(const platform::Notification&)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // A strong reference here would make a cycle: the view owns its observers, and they would own
    // the view.
    std::weak_ptr<StoryUGCView> weak = weakSelf();
    observers_.emplace_back(center, center.addObserver(name, [weak, handler](const platform::Notification& note) {
                                if (platform::MainQueue::isMainThread()) {
                                    if (auto self = weak.lock()) ((*self).*handler)(note);
                                    return;
                                }
                                // The list changes its covers on the main queue only.
                                platform::Notification copy{note.name, nullptr, note.userInfo};
                                platform::MainQueue::shared().async([weak, handler, copy] {
                                    if (auto self = weak.lock()) ((*self).*handler)(copy);
                                });
                            }));
}

// ---- properties -----------------------------------------------------------------------------

// ---- loading --------------------------------------------------------------------------------

void StoryUGCView::registerCells() {
    // Cells the host has already set are kept; defaults only fill the gaps. This happens even
    // without a collection view, so the prototypes are there for a later call.
    if (!storyCell_) setStoryCell(std::make_shared<StoryCell>());
    if (!editorCell_) setEditorCell(std::make_shared<EditorCell>());
    if (!collectionView) return;
    registerCellPrototype(*collectionView, storyCell_);
    registerCellPrototype(*collectionView, editorCell_);
}

// The check returns a value when something is wrong, so an empty result means the list may load.
bool StoryUGCView::serviceKeyPresent() const {
    // The user-story list checks the service key only.
    return !ConfigurationCheck{}.run().has_value();
}

// After a failed or empty answer the list has no stories and no load under way, so create() may be
// called again as long as no reader is held.
void StoryUGCView::create() {
    if (!serviceKeyPresent()) return;
    // One load at a time: a create while the first answer is awaited would only send it twice.
    if (reader || !content.empty() || loadsUnderWay_ > 0) {
        logWarning(KSVLogLevel::initializ, kUGCAlreadyCreated, "create()", __LINE__);
        return;
    }
    registerCells();
    // The timing starts only after the guards, so a refused create() leaves no open task behind.
    // From here load() and loadCompleted() are responsible for ending it.
    const auto timingKey =
        AreaService<Profiling>::get()->startTask(TimingKind::widgetInit, std::nullopt, platform::Clock::shared().now());
    load(timingKey, false);
}

// Unlike create(), this has no guard against a load under way, and it passes no timing key. The
// cells are registered on a later main-queue turn, while the request goes out at once.
void StoryUGCView::refresh() {
    if (!serviceKeyPresent()) return;
    std::weak_ptr<StoryUGCView> weak = weakSelf();
    platform::MainQueue::shared().async([weak] {
        if (auto self = weak.lock()) self->registerCells();
    });
    load(std::nullopt, true);
}

void StoryUGCView::load(std::optional<std::string> timingKey, bool refreshing) {
    // A counter and not a flag, because refreshes can overlap: with two loads sent and one
    // answered it stands at 1, and create() is still refused.
    ++loadsUnderWay_;
    std::weak_ptr<StoryUGCView> weak = weakSelf();
    std::optional<nlohmann::ordered_json> filter;
    if (payload) filter = *payload;
    StoryService::getUGCStoriesWith(filter, [weak, timingKey, refreshing](auto result) {
        auto self = weak.lock();
        // The view went away while the request ran. Its counter went with it, but the timing lives
        // in the profiling service and must still be cancelled.
        if (!self) return endWidgetInitTiming(timingKey, false);
        // Lowered before the outcome is looked at, so that a failure also lets create() load
        // again.
        --self->loadsUnderWay_;
        if (result.isFailure()) {
            endWidgetInitTiming(timingKey, false);
            // Offline the story service has told the host; the list waits for the next load.
            if (StoryServiceReports::isConnected()) self->reportStoriesDidUpdated();
            return;
        }
        self->loadCompleted(std::move(result).value(), timingKey, refreshing);
    });
}

void StoryUGCView::loadCompleted(std::vector<std::shared_ptr<Story>> stories, std::optional<std::string> timingKey,
                                 bool refreshing) {
    // Both sets are built before `stories` is moved into `content` further down. "index" is the
    // zero-based place in the answer and does not count the editor cell. Entries are dereferenced
    // without a test, so none may be null.
    std::vector<platform::UserInfo> statistics;
    std::vector<platform::UserInfo> summaries;
    statistics.reserve(stories.size());
    summaries.reserve(stories.size());
    for (std::size_t i = 0; i < stories.size(); ++i) {
        const Story& story = *stories[i];
        const int slides = static_cast<int>(story.cardsCount());
        statistics.push_back({{"id", story.serverID()},
                              {"title", story.statTitle},
                              {"tags", story.tags},
                              {"slidesCount", slides},
                              {"index", static_cast<int>(i)},
                              {"source", std::string("list")},
                              {"ugcPayload", story.ugcPayload}});
        summaries.push_back({{"id", story.serverID()},
                             {"title", story.statTitle},
                             {"tags", story.tags},
                             {"slidesCount", slides},
                             {"ugcPayload", story.ugcPayload}});
    }
    // The event data is computed now and captured by value; the queued closure needs neither this
    // view nor the local vectors.
    platform::MainQueue::shared().async([data = DataFactory::storiesData(statistics, StoryType::storyUGC)] {
        Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::UgcStoriesLoaded{data}});
    });
    // Posted before `content` is replaced: an observer that runs during the post and looks at the
    // list still finds the earlier covers.
    platform::NotificationCenter::defaultCenter().post(
        NotificationNames::UGCStoriesLoaded,
        {{"count", static_cast<int>(stories.size())}, {"stories", std::move(summaries)}});

    content = std::move(stories);
    // Without a collection view or delegate there is nothing to draw, but the stories are kept and
    // the host is told.
    if (!collectionView || !collectionDelegate) {
        endWidgetInitTiming(timingKey, false);
        reportStoriesDidUpdated();
        return;
    }
    auto delegate = collectionDelegate;
    if (refreshing) updateReaderStories();
    std::weak_ptr<StoryUGCView> weak = weakSelf();
    // If the view has gone by the time the redraw ends, the reports are skipped but the timing
    // still counts as completed.
    auto afterRedraw = [weak, timingKey] {
        auto self = weak.lock();
        if (self && self->collectionDelegate) {
            self->collectionDelegate->sendShownStatistics(true);
            self->collectionDelegate->updateVisibleArea(true);
        }
        endWidgetInitTiming(timingKey, true);
    };
    if (window()) {
        // The delegate's copy changes inside the batch, so until then its item count matches what
        // is on screen, for example 3 covers before and 5 after. The first closure captures by
        // reference and must run before this call returns.
        collectionView->performBatchUpdates(
            [&] {
                delegate->content = content;
                collectionView->reloadSections({0});
            },
            [afterRedraw](bool) { afterRedraw(); });
    } else {
        // Not on screen: nothing to animate; the data and the view change together.
        delegate->content = content;
        collectionView->reloadData();
        afterRedraw();
    }
    // Not tied to the batch's completion closure, so the host may hear of the new covers before
    // the redraw has finished.
    reportStoriesDidUpdated();
}

void StoryUGCView::reportStoriesDidUpdated() {
    const StoriesType type = StoriesType::ugcList();
    if (storiesDidUpdated) {
        // A copy is called, so the host may replace or clear its callback from within it.
        auto handler = storiesDidUpdated;
        handler(!content.empty(), type);
    } else if (auto global = Kestrevane::shared().storiesDidUpdated) {
        global(!content.empty(), type);
    }
}

// Order is kept, but positions can shift: covers A, B, C with B hidden give A, C, so a place in
// the reader is not a place in the list.
std::vector<std::shared_ptr<Story>> StoryUGCView::readerStories() const {
    std::vector<std::shared_ptr<Story>> stories;
    for (const auto& story : content)
        if (!story->readerHidden) stories.push_back(story);
    return stories;
}

// A reader whose view is not loaded simply gets the new list. A loaded one is reloaded only when
// the ids differ in number or order: 7, 9 against 9, 7 reloads. When they match, the reader keeps
// its earlier Story objects. The last line needs a delegate, which loadCompleted() has checked.
void StoryUGCView::updateReaderStories() {
    if (!reader) return;
    reader->setDelegate(std::static_pointer_cast<StoryUGCView>(shared_from_this()));
    auto list = readerStories();
    if (!reader->isViewLoaded()) {
        reader->stories = std::move(list);
    } else {
        const auto& current = reader->stories;
        const bool same = current && current->size() == list.size() &&
                          std::equal(current->begin(), current->end(), list.begin(),
                                     [](const auto& a, const auto& b) { return a->serverID() == b->serverID(); });
        if (!same) reader->reload(std::move(list));
    }
    collectionDelegate->reader = reader;
}

// ---- reader factory, window and layout --------------------------------------------------------

std::shared_ptr<Reader> StoryUGCView::createReader() {
    reader = Reader::create();
    reader->stories = readerStories();
    reader->setDelegate(std::static_pointer_cast<StoryUGCView>(shared_from_this()));
    reader->feedStories = feedStories;
    // The entry object holds this reader weakly; the strong reference is the list's own `reader`.
    Kestrevane::shared().listReader = reader;
    return reader;
}

void StoryUGCView::readerNotShown(const std::shared_ptr<Reader>& unshown) {
    if (reader == unshown) reader = nullptr;
}

void StoryUGCView::didMoveToWindow() {
    platform::View::didMoveToWindow();
    if (collectionDelegate) collectionDelegate->isOnWindow = window() != nullptr;
}

// Each layout pass queues its own delayed send, and a later pass does not cancel an earlier one.
void StoryUGCView::layoutSubviews() {
    platform::View::layoutSubviews();
    std::weak_ptr<StoryUGCView> weak = weakSelf();
    platform::MainQueue::shared().asyncAfter(kUGCShownStatisticsDelay, [weak] {
        auto self = weak.lock();
        if (self && self->collectionDelegate) self->collectionDelegate->sendShownStatistics(true);
    });
}

// Needs both the library-wide switch and the list's own. The result is added to a story's index to
// get its item: with the editor cell shown, story 2 is item 3.
int StoryUGCView::editorOffset() const {
    return Kestrevane::shared().allowUGC.load() && isEditorEnabled_ ? 1 : 0;
}

void StoryUGCView::collectVisibleAreaData() {
    if (collectionDelegate) collectionDelegate->updateVisibleArea(false);
}

void StoryUGCView::updateVisibleArea() {
    if (collectionDelegate) collectionDelegate->updateVisibleArea(true);
}

// Must not be called from the constructor, when no shared_ptr owns the view yet and
// shared_from_this() throws.
std::weak_ptr<StoryUGCView> StoryUGCView::weakSelf() { return std::static_pointer_cast<StoryUGCView>(shared_from_this()); }

} // namespace kestrevane
