/*
 * Builds the story list view and connects it to its delegate, its reader and the library's
 * notifications. `make` stores direction, feed and favorites flag first and then calls
 * `setupCollection()`, which chooses the delegate and the observers from them. Notifications
 * handled through `observe` reach the list on the main thread. The list keeps the reader it made
 * last in `reader`, and when destroyed it dismisses the controller that reader reports as
 * presented.
 */
#include "KestrevaneSDK/lists/StoryView.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/util/LayoutDirection.h"

namespace kestrevane {

namespace {
constexpr double kShownStatisticsDelay = 0.5;

} // namespace

std::shared_ptr<StoryView> StoryView::make(const platform::Rect& frame, const std::string& feed, bool favorite) {
    auto view = std::make_shared<StoryView>(frame);
    // Written straight to the member, since there is no delegate yet to inform;
    // `installCollection()` passes the value on.
    view->direction_ = favorite ? ListDirection::vertical(3) : ListDirection::horizontal(1);
    view->feed = feed;
    view->isFavoriteView = favorite;
    // Kept out of the constructor because setup uses `shared_from_this()`, which works only once a
    // `shared_ptr` owns the view.
    view->setupCollection();
    return view;
}

std::shared_ptr<StoryView> StoryView::make(const platform::Rect& frame) { return make(frame, "default", false); }

StoryView::StoryView(const platform::Rect& frame)
    : StoryListBase(frame), favoriteCell_(std::make_shared<FavoriteCell>()) {}

StoryView::~StoryView() {
    observers_.clear();
    if (reader) {
        if (auto presented = reader->presentedController()) presented->dismiss(false);
    }
    reader = nullptr;
    collectionDelegate = nullptr;
}

void StoryView::setupCollection() {
    // The kind of delegate is settled here, so `isFavoriteView` has to be set before setup.
    collectionDelegate = isFavoriteView ? std::make_shared<FavoriteViewCollectionDelegate>()
                                        : std::make_shared<StoryViewCollectionDelegate>();
    auto& d = *collectionDelegate;
    d.parentStoryView = std::static_pointer_cast<StoryView>(shared_from_this());
    d.favoriteCell = favoriteCell_;
    // The delegate gets an empty string when the list has no feed, while `storiesType()` passes
    // the missing feed on as it is.
    d.feed = feed.value_or(std::string());
    installCollection();

    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<platform::View> weakCollection = collectionView;
    observers_.emplace_back(center, center.addObserver(NotificationNames::LayoutDirectionDidChangeNotification,
                                                       [weakCollection](const platform::Notification& note) {
                                                           if (auto cv = weakCollection.lock())
                                                               handleLayoutDirectionChange(*cv, note);
                                                       }));
    // The observer above reports only later changes, so the current layout direction is applied
    // once by hand.
    applySemanticContentAttributeRecursively(*collectionView, sdkSemanticContentAttribute(*collectionView));
    observe(NotificationNames::favoritesUpdate, &StoryView::updateFavorites);
    observe(NotificationNames::storyUpdate, &StoryView::storyUpdate);
    observe(NotificationNames::CacheCleared, &StoryView::cacheCleared);
    observe(NotificationNames::StatisticUpdate, &StoryView::statisticUpdate);
    observe(NotificationNames::RefreshLists, &StoryView::refreshLists);
    if (isFavoriteView) observe(NotificationNames::remoteUnFavorites, &StoryView::remoteUnFavorites);
}

// ---- properties -----------------------------------------------------------------------------

void StoryView::setFavoriteCell(std::shared_ptr<FavoriteCellProtocol> cell) {
    favoriteCell_ = std::move(cell);
    if (collectionDelegate) collectionDelegate->favoriteCell = favoriteCell_;
}

void StoryView::setPanelSettings(std::optional<PanelSettings> settings) {
    panelSettings_ = std::move(settings);
    if (collectionDelegate) collectionDelegate->panelSettings = panelSettings_;
}

// ---- reader factory, window and layout --------------------------------------------------------

std::shared_ptr<Reader> StoryView::createReader() {
    reader = Reader::create();
    std::vector<std::shared_ptr<Story>> stories;
    for (const auto& story : content)
        if (!story->readerHidden) stories.push_back(story);
    // The reader gets a filtered list, so its positions can differ from those in `content`. With
    // A, B (hidden) and C, story C has index 2 in `content` but index 1 in the reader.
    reader->stories = std::move(stories);
    reader->setDelegate(std::static_pointer_cast<StoryView>(shared_from_this()));
    reader->feedStories = feedStories;
    Kestrevane::shared().listReader = reader;
    return reader;
}

void StoryView::readerNotShown(const std::shared_ptr<Reader>& unshown) {
    // Compares first, so a late report about an earlier reader does not drop a newer one.
    if (reader == unshown) reader = nullptr;
}

void StoryView::didMoveToWindow() {
    platform::View::didMoveToWindow();
    if (collectionDelegate) collectionDelegate->isOnWindow = window() != nullptr;
}

void StoryView::layoutSubviews() {
    platform::View::layoutSubviews();
    // The first pass starts the delay and later ones do not extend it. Passes at 0, 0.2 and 0.4 s
    // give one report at 0.5 s, and a pass at 0.6 s schedules the next.
    if (!collectionDelegate || shownStepScheduled_) return;
    // Layout passes within the delay share one report.
    shownStepScheduled_ = true;
    platform::MainQueue::shared().asyncAfter(kShownStatisticsDelay, [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        // Reset before the report and even without a delegate, so that later layout passes can
        // schedule again.
        self->shownStepScheduled_ = false;
        if (self->collectionDelegate) self->collectionDelegate->sendShownStatistics(true);
    });
}

void StoryView::observe(const char* name, void (StoryView::*handler)(const platform::Notification&)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The list owns its observers, so a strong reference in the callback would form a cycle and
    // the list would never be destroyed.
    std::weak_ptr<StoryView> weak = weakSelf();
    observers_.emplace_back(center, center.addObserver(name, [weak, handler](const platform::Notification& note) {
                                if (platform::MainQueue::isMainThread()) {
                                    // On the main thread the handler runs at once, so its work is
                                    // done before the post returns. A post from another thread is
                                    // handled later.
                                    if (auto self = weak.lock()) ((*self).*handler)(note);
                                    return;
                                }
                                // Lists change their covers on the main queue only; the
                                // opaque object is not carried over (no handler reads it).
                                platform::Notification copy{note.name, nullptr, note.userInfo};
                                // The list may disappear between the post and this block, so the
                                // weak reference is locked again here rather than earlier.
                                platform::MainQueue::shared().async([weak, handler, copy] {
                                    if (auto self = weak.lock()) ((*self).*handler)(copy);
                                });
                            }));
}

StoriesType StoryView::storiesType() const {
    // A favorites list reports itself as a list with no feed, even if `feed` holds a value.
    return StoriesType::list(isFavoriteView ? std::nullopt : feed);
}

int StoryView::editorOffset() const {
    // The whole `&&` chain is the condition of the `?:`, so the result is 1 only when the list is
    // not the favorites list, `allowUGC` is set and the editor is enabled.
    return !isFavoriteView && Kestrevane::shared().allowUGC.load() && isEditorEnabled_ ? 1 : 0;
}

void StoryView::collectVisibleAreaData() {
    if (collectionDelegate) collectionDelegate->updateVisibleArea(false);
}

void StoryView::updateVisibleArea() {
    if (collectionDelegate) collectionDelegate->updateVisibleArea(true);
}

// The view must be owned by a `shared_ptr`; otherwise `shared_from_this()` throws.
std::weak_ptr<StoryView> StoryView::weakSelf() { return std::static_pointer_cast<StoryView>(shared_from_this()); }

} // namespace kestrevane
