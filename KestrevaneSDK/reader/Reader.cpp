#include "KestrevaneSDK/reader/Reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/ReaderPresenter.h"
#include "KestrevaneSDK/core/SharingObject.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/ActivityViewController.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/ReaderCreator.h"
#include "KestrevaneSDK/reader/ReaderScrollDelegate.h"
#include "KestrevaneSDK/reader/ReaderShare.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/HapticManager.h"
#include "KestrevaneSDK/util/UIApplication.h"
#include "KestrevaneSDK/util/UIDevice.h"
#include "KestrevaneSDK/util/ViewHelpers.h"

namespace kestrevane {

namespace {

constexpr double kReaderStatusBarAnimation = 0.5;
constexpr double kReaderBackdropAnimation = 0.3;
constexpr double kReaderSlideAwayDelay = 0.01;
constexpr double kReaderSlideAwayDuration = 0.3;
constexpr double kReaderSpringBackDuration = 0.2;
constexpr double kReaderInteractionBackDelay = 0.3;
constexpr double kReaderInteractiveDismissPause = 0.03;
constexpr double kReaderDismissRetryDelay = 0.05;

std::string readerWhenceText(std::optional<StorySource> source) {
    if (!source) return "list";
    switch (*source) {
    case StorySource::single: return "direct";
    case StorySource::onboarding: return "onboarding";
    case StorySource::list: return "list";
    case StorySource::favorite: return "favorite";
    case StorySource::inAppMessages: return "inAppMessages";
    }
    return "list";
}

// Runs a continuation at most once, whichever road reaches it first.
class ReaderOnce {
public:
    explicit ReaderOnce(std::function<void()> then) : then_(std::make_shared<std::function<void()>>(std::move(then))) {}
    void operator()() const {
        if (!*then_) return;
        auto run = std::move(*then_);
        *then_ = nullptr;
        run();
    }

private:
    std::shared_ptr<std::function<void()>> then_;
};

// Runs `retry` on a later turn once the transition that made the platform refuse a
// presentation or dismissal has ended; when none of `involved` shows a transition (the
// refusal had another cause), after a short delay.
void readerRetryAfterTransition(std::initializer_list<std::shared_ptr<platform::ViewController>> involved,
                                std::function<void()> retry) {
    for (const auto& controller : involved) {
        if (!controller) continue;
        auto coordinator = controller->transitionCoordinator();
        if (coordinator && coordinator->animateAlongsideTransition({}, [retry](platform::TransitionContext&) {
                platform::MainQueue::shared().async(retry);
            }))
            return;
    }
    platform::MainQueue::shared().asyncAfter(kReaderDismissRetryDelay, std::move(retry));
}

} // namespace

std::shared_ptr<Reader> Reader::create() { return std::make_shared<Reader>(); }

struct Reader::Impl {
    std::map<std::size_t, std::shared_ptr<CurrentStoryView>> storyViews;
    /// Those of `storyViews` in the pager.
    std::map<std::size_t, std::shared_ptr<CurrentStoryView>> placed;
    /// The story indexes of each story id, made at the first update that needs them.
    std::unordered_map<std::string, std::vector<std::size_t>> storyIndexes;
    /// Updates of stories whose pages are not made yet, by story index: the last "like" given.
    std::map<std::size_t, std::optional<std::int64_t>> missedStoryUpdates;
    /// While the reader leaves the screen: the continuations waiting for it to be gone (every
    /// close joins the one dismissal under way).
    std::shared_ptr<std::vector<std::function<void()>>> dismissalWaiters;
};

Reader::Reader() : impl_(new Impl()) {}

Reader::~Reader() {
    stopListeningToAssetsState();
    if (storyUpdateObserver_ != 0) platform::NotificationCenter::defaultCenter().removeObserver(storyUpdateObserver_);
    scrollDelegate_.reset();
    for (const auto& [index, page] : impl_->storyViews) page->clearView();
    impl_->storyViews.clear();
    if (panGestureRecognizer_) {
        if (auto view = viewIfLoaded()) view->removeGestureRecognizer(panGestureRecognizer_);
    }
}

std::shared_ptr<ReaderDeleagate> Reader::delegate() const { return delegate_.lock(); }

void Reader::setDelegate(const std::shared_ptr<ReaderDeleagate>& delegate) { delegate_ = delegate; }

std::shared_ptr<StoryGameDelegate> Reader::storyGameDelegate() const { return storyGameDelegate_.lock(); }

void Reader::setStoryGameDelegate(const std::shared_ptr<StoryGameDelegate>& d) { storyGameDelegate_ = d; }

std::size_t Reader::storyCount() const { return stories ? stories->size() : 0; }

std::shared_ptr<ReaderDeleagate> Reader::readerDelegate() const { return delegate(); }

std::shared_ptr<CustomGoodsController> Reader::customGoodsController() const { return customGoodsController_.lock(); }

void Reader::setStoryIndex(std::optional<std::int64_t> index) {
    storyIndex_ = index;
    // Once the pages are built, the story shown has its page (and its neighbours theirs).
    if (index && scrollView_ && storyCount() > 0) placePagesAround(*index);
}

const std::map<std::size_t, std::shared_ptr<CurrentStoryView>>& Reader::storyViews() const {
    return impl_->storyViews;
}

std::shared_ptr<Reader> Reader::self() { return std::static_pointer_cast<Reader>(shared_from_this()); }

std::weak_ptr<Reader> Reader::weakSelf() { return self(); }

std::shared_ptr<CurrentStoryView> Reader::storyView(std::size_t index) const {
    const auto found = impl_->storyViews.find(index);
    return found == impl_->storyViews.end() ? nullptr : found->second;
}

std::vector<std::pair<std::size_t, std::shared_ptr<CurrentStoryView>>> Reader::pagerPages() const {
    return std::vector<std::pair<std::size_t, std::shared_ptr<CurrentStoryView>>>(impl_->placed.begin(),
                                                                                  impl_->placed.end());
}

std::shared_ptr<CurrentStoryView> Reader::currentPage() const {
    if (!storyIndex_ || *storyIndex_ < 0) return nullptr;
    return storyView(std::size_t(*storyIndex_));
}

bool Reader::hasCurrentStory() const {
    return storyIndex_ && *storyIndex_ >= 0 && *storyIndex_ < static_cast<std::int64_t>(storyCount()) && currentPage() &&
           currentPage()->currentStory();
}

double Reader::pageWidth() const {
    if (UIDevice::isIpad()) return readerContainer_ ? readerContainer_->bounds().width() : 0;
    auto view = viewIfLoaded();
    return view ? view->bounds().width() : 0;
}

std::shared_ptr<platform::ScrollView> Reader::readerScrollView() const { return scrollView_; }

std::shared_ptr<platform::GestureRecognizer> Reader::readerPanGesture() const { return panGestureRecognizer_; }

bool Reader::prefersStatusBarHidden() const { return UIDevice::isIpad() ? false : isStatusBarHidden; }

void Reader::animateStatusBar() {
    std::weak_ptr<Reader> weak = weakSelf();
    platform::View::animate(kReaderStatusBarAnimation, [weak] {
        if (auto self = weak.lock()) self->setNeedsStatusBarAppearanceUpdate();
    });
}

void Reader::showBackdrop(double referenceWidth, bool animated) {
    const auto color = Kestrevane::shared().readerBackgroundColor.withAlphaComponent(backdropAlpha(referenceWidth));
    if (!animated) {
        view()->setBackgroundColor(color);
        return;
    }
    std::weak_ptr<Reader> weak = weakSelf();
    platform::View::animate(kReaderBackdropAnimation, [weak, color] {
        if (auto self = weak.lock()) self->view()->setBackgroundColor(color);
    });
}

// ---- view loading and pages -------------------------------------------------------------------

void Reader::viewDidLoad() {
    ViewController::viewDidLoad();
    listenToAssetsState();
    StoryAssetsManager::shared().checkingAssets();

    if (Kestrevane::shared().swipeToClose) {
        std::weak_ptr<Reader> weak = weakSelf();
        panGestureRecognizer_ = std::make_shared<platform::PanGestureRecognizer>([weak](platform::GestureRecognizer& r) {
            if (auto self = weak.lock()) self->panGestureAction(r);
        });
        view()->addGestureRecognizer(panGestureRecognizer_);
    }
    if (!UIDevice::isIpad()) view()->setBackgroundColor(platform::Color::black());
    setupPager();
    buildStoryPages();
}

void Reader::listenToAssetsState() {
    // Held weakly: a reader that is let go without ever disappearing (never presented, or
    // dropped by its owner) is not kept alive by the shared assets manager.
    std::weak_ptr<Reader> weak = weakSelf();
    stopListeningToAssetsState();
    assetsObserver_ = StoryAssetsManager::shared().addStateObserver([weak](StoryAssetsState state) {
        auto self = weak.lock();
        if (!self) return;
        // Pages out of the pager have no views to update; they read the state when they
        // come back.
        for (const auto& [index, page] : self->pagerPages()) {
            std::weak_ptr<CurrentStoryView> weakPage = page;
            platform::MainQueue::shared().async([weakPage, state] {
                if (auto p = weakPage.lock()) p->assetsManagerUpdate(state);
            });
        }
    });
}

void Reader::stopListeningToAssetsState() {
    if (assetsObserver_ != 0) StoryAssetsManager::shared().removeStateObserver(assetsObserver_);
    assetsObserver_ = 0;
}

void Reader::setupPager() {
    readerContainer_ = ReaderCreator::container(view());
    if (UIDevice::isIpad()) {
        std::weak_ptr<Reader> weak = weakSelf();
        readerContainer_->onFrameUpdated = [weak](ReaderContainer& container) {
            if (auto self = weak.lock()) self->containerFrameUpdated(container);
        };
    }
    scrollDelegate_ = std::make_shared<ReaderScrollDelegate>(self(), readerContainer_);
    scrollView_ = ReaderCreator::scrollView(UIDevice::isIpad() ? std::shared_ptr<platform::View>(readerContainer_) : view());
    scrollView_->setDelegate(scrollDelegate_);
    if (storyUpdateObserver_ == 0) {
        std::weak_ptr<Reader> weak = weakSelf();
        storyUpdateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationNames::storyUpdate, [weak](const platform::Notification& notification) {
                if (auto self = weak.lock()) self->storyUpdated(notification);
            });
    }
}

void Reader::storyUpdated(const platform::Notification& notification) {
    const auto id = platform::userInfoValue<std::string>(notification.userInfo, "id");
    if (!id || storyCount() == 0) return;
    // A page shown posts it for its own story: the made pages are looked at first, and the
    // index of every story is made only for an update of a story that has none.
    for (const auto& [index, page] : impl_->storyViews)
        if (page->currentStory() && page->currentStory()->serverID() == *id) return;
    if (impl_->storyIndexes.empty())
        for (std::size_t i = 0; i < storyCount(); ++i) impl_->storyIndexes[(*stories)[i]->serverID()].push_back(i);
    const auto found = impl_->storyIndexes.find(*id);
    if (found == impl_->storyIndexes.end()) return;
    std::optional<std::int64_t> like = platform::userInfoValue<std::int64_t>(notification.userInfo, "like");
    if (!like)
        if (auto small = platform::userInfoValue<int>(notification.userInfo, "like")) like = *small;
    for (const std::size_t index : found->second) {
        auto& missed = impl_->missedStoryUpdates[index];
        if (like) missed = like;
    }
}

void Reader::containerFrameUpdated(ReaderContainer& container) {
    layoutPagerPages(storyIndex_.value_or(0));
    if (didAppear)
        showBackdrop(container.bounds().width(), true);
    else
        view()->setBackgroundColor(platform::Color::clear());
}

void Reader::buildStoryPages() {
    if (storyCount() == 0 || !scrollView_) return;
    // Only the pages near the story shown are made now; the others as paging comes near them.
    placePagesAround(storyIndex_.value_or(0));
    const double w = (UIDevice::isIpad() ? std::shared_ptr<platform::View>(readerContainer_) : view())->bounds().width();
    scrollView_->setContentSize({w * double(storyCount()), safeSize(*view()).height});
    previosPage = static_cast<int>(storyIndex_.value_or(0));
}

std::shared_ptr<CurrentStoryView> Reader::placePage(std::size_t index) {
    if (index >= storyCount() || !scrollView_) return nullptr;
    // At the pager's size once it has one; before (the view is loading), at the frame source's.
    platform::Size size = scrollView_->bounds().size;
    if (!(size.width > 0)) size = (UIDevice::isIpad() ? std::shared_ptr<platform::View>(readerContainer_) : view())->bounds().size;
    const platform::Rect frame(size.width * double(index), 0, size.width, size.height);
    auto& page = impl_->storyViews[index];
    if (!page) {
        page = CurrentStoryView::create((*stories)[index], feed_, panelSettings, frame);
        if (storyCount() == 1) page->setStartIndex(startIndex, false);
        auto me = self();
        page->setDelegate(me);
        page->setStoryGameDelegate(me);
        page->setFeedStories(feedStories);
        page->setStoryType(storyType);
        page->setWhence(readerWhenceText(source));
        page->setReaderSource(source.value_or(StorySource::list));
        if (auto missed = impl_->missedStoryUpdates.find(index); missed != impl_->missedStoryUpdates.end()) {
            platform::UserInfo info{{"id", (*stories)[index]->serverID()}};
            if (missed->second) info["like"] = *missed->second;
            impl_->missedStoryUpdates.erase(missed);
            page->updateStoryWithNotification(platform::Notification{NotificationNames::storyUpdate, nullptr, info});
        }
    } else if (!impl_->placed.count(index) && page->bounds().size != size) {
        page->setFrame(frame);  // the pager's size changed while the page was away
    }
    if (!impl_->placed.count(index)) scrollView_->addSubview(page);
    impl_->placed[index] = page;
    return page;
}

void Reader::placePagesAround(std::int64_t index) {
    for (std::int64_t i = index - 1; i <= index + 1; ++i)
        if (i >= 0 && i < std::int64_t(storyCount())) placePage(std::size_t(i));
}

void Reader::releasePagesAwayFrom(std::int64_t index) {
    for (const auto& [i, page] : pagerPages()) {
        if (std::int64_t(i) >= index - 1 && std::int64_t(i) <= index + 1) continue;
        page->releaseDisplay();
        page->removeFromSuperview();
        impl_->placed.erase(i);
    }
}

void Reader::layoutPagerPages(std::int64_t index) {
    if (!scrollView_) return;
    ReaderCreator::PlacedPages pages;
    for (const auto& [i, page] : pagerPages()) pages.emplace_back(i, page);
    ReaderCreator::layoutPages(*scrollView_, static_cast<int>(index), storyCount(), pages);
}

void Reader::clearPages() {
    for (const auto& [index, page] : impl_->storyViews) {
        page->clearView();
        page->removeFromSuperview();
    }
    impl_->placed.clear();
    impl_->storyViews.clear();
}

void Reader::reload(std::vector<std::shared_ptr<Story>> newStories) {
    // The story shown stays shown when it is still in the list; else the nearest index.
    std::optional<std::string> shownID;
    if (hasCurrentStory()) shownID = currentPage()->currentStory()->serverID();
    clearPages();
    impl_->storyIndexes.clear();
    impl_->missedStoryUpdates.clear();
    stories = std::move(newStories);
    if (storyCount() == 0) {
        // Nothing left to read: leave without a report.
        setStoryIndex(std::nullopt);
        dismissReader(false, [] {});
        return;
    }
    std::int64_t index = std::clamp<std::int64_t>(storyIndex_.value_or(0), 0, std::int64_t(storyCount()) - 1);
    if (shownID) {
        for (std::size_t i = 0; i < storyCount(); ++i)
            if ((*stories)[i]->serverID() == *shownID) index = std::int64_t(i);
    }
    setStoryIndex(index);
    buildStoryPages();
    const double w = pageWidth();
    if (scrollView_ && w > 0) scrollView_->setContentOffset({w * double(index), 0});
    if (appearedOnce_) prepareAround(index);
    if (isOpened_ && didAppear) {
        if (auto page = currentPage()) {
            page->setSilentReopen(shownID && page->currentStory()->serverID() == *shownID);
            page->setIsVisible(true);
        }
    }
}

// ---- appearance -------------------------------------------------------------------------------

void Reader::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (appearedOnce_) {
        // Uncovered again: the first appearance's work is not repeated, only what the
        // disappearance stopped comes back. A covering controller taken away without its
        // transition (so without telling the reader) is forgotten here.
        if (presentedController_ &&
            (presentedController_->isBeingDismissed() || presentedViewController() != presentedController_))
            uncoverCurrentPage();
        listenToAssetsState();
        if (storyIndex_) CacheManager::shared().startCaching(*storyIndex_, cacheEventHandler());
        return;
    }
    if (presentedController_) return;
    appearedOnce_ = true;
    isStatusBarHidden = !fullscreenPhone(platform::Device::current());
    animateStatusBar();
    StatisticService::shared().setStatisticPageReadStartTime(platform::Clock::shared().uptime());

    auto& cache = CacheManager::shared();
    CacheManager::Contents contents;
    if (stories)
        for (const auto& story : *stories) contents.push_back(story);
    cache.prefabList = contents;
    cache.event = cacheEventHandler();
    if (!cache.taskQueue.empty()) cache.taskQueue.clear();
    const std::int64_t index = storyIndex_.value_or(0);
    cache.startIndex = index;
    if (index >= 0 && index < std::int64_t(contents.size())) {
        cache.cacheContent(contents[std::size_t(index)], PrefabType::start, [index, contents] {
            CacheManager::shared().cacheNeighbours(index, contents);
        });
    }

    prepareAround(index);
    pendingStart_ = true;
    startAtStoryIndex();
    if (auto owner = delegate()) owner->readerWillShow(self());
}

void Reader::prepareAround(std::int64_t index) {
    // The current page and its neighbours (those pre-caching fetches next) make their web
    // views now, so that paging to a neighbour finds its document loaded; farther pages make
    // none until paging brings them near, and those paging left behind let theirs go.
    placePagesAround(index);
    releasePagesAwayFrom(index);
    const bool assetsFailed = StoryAssetsManager::shared().state() == StoryAssetsState::failure;
    for (std::int64_t i = index - 1; i <= index + 1; ++i) {
        if (i < 0) continue;
        auto page = storyView(std::size_t(i));
        if (!page) continue;
        // A page made after the shared assets failed shows the failure as the others do.
        if (assetsFailed && !page->viewsBuilt()) page->assetsManagerUpdate(StoryAssetsState::failure);
        page->prepareForDisplay();
    }
}

void Reader::startAtStoryIndex() {
    const double w = pageWidth();
    if (!pendingStart_ || !scrollView_ || !(w > 0)) return;  // once laid out
    pendingStart_ = false;
    const std::int64_t index = storyIndex_.value_or(0);
    const platform::Point target{w * double(index), 0};
    previosPage = static_cast<int>(index);
    if (scrollView_->contentOffset() == target) {
        // No scroll, so no scroll end: the start page shows at once.
        if (storyCount() > 0) pageDidChange(*scrollView_, 1);
    } else {
        scrollView_->setContentOffset(target, true);
    }
}

void Reader::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    view()->layoutIfNeeded();
    platform::Application::shared().setIdleTimerDisabled(true);
    didAppear = true;
    if (UIDevice::isIpad())
        showBackdrop(view()->bounds().width(), true);
    else
        view()->setBackgroundColor(Kestrevane::shared().readerBackgroundColor);
    if (scrollDelegate_ && scrollView_ && Kestrevane::shared().scrollStyle == ScrollStyle::cube &&
        Kestrevane::shared().presentationStyle == PresentationStyle::zoom)
        scrollDelegate_->scrollViewDidScroll(*scrollView_);
}

void Reader::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (UIDevice::isIpad() && readerContainer_) readerContainer_->setFrame(ReaderCreator::padContainerFrame(view()->bounds()));
    if (scrollView_ && !scrollView_->isSwipedDown) {
        const platform::Rect f = scrollView_->frame();
        scrollView_->setFrame(platform::Rect(0, 0, f.width(), f.height()));
    }
    if (!UIDevice::isIpad()) fitPagesToPager();
    startAtStoryIndex();
}

void Reader::fitPagesToPager() {
    const auto placed = pagerPages();
    if (!scrollView_ || placed.empty()) return;
    const double w = scrollView_->bounds().width();
    const double oldWidth = placed.front().second->bounds().width();
    if (!(w > 0) || oldWidth == w) return;
    // Laying out puts the pager on one story at once, which ends a scroll under way (the start
    // scroll, a move to the next story, a swipe still coasting; measured with the old width)
    // without its end: the pager goes to the story that scroll was heading for, and the page
    // change it would have made is made here.
    int page = static_cast<int>(storyIndex_.value_or(0));
    const auto target = scrollView_->motionTarget();
    if (target && oldWidth > 0) {
        const int last = static_cast<int>(storyCount()) - 1;
        page = std::clamp(static_cast<int>(std::lround(target->x / oldWidth)), 0, last);
    }
    layoutPagerPages(page);
    if (target) pageDidChange(*scrollView_, 1);
}

void Reader::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    platform::Application::shared().setIdleTimerDisabled(false);
    auto& cache = CacheManager::shared();
    cache.event = nullptr;
    cache.taskQueue.clear();
    stopListeningToAssetsState();
    HapticManager::shared().stop();
    // Gone, or covered by a full-screen controller: decided by whether the reader is still
    // presented, not by the controller it remembers (a covering controller dismissed without
    // animation may leave it set).
    if (isBeingDismissed() || (!presentingViewController() && !isBeingPresented())) {
        readerGone();
        return;
    }
    for (const auto& [index, page] : pagerPages()) {
        if (!page->isVisible()) continue;
        if (refreshShowing(*page)) {
            page->sendAppCloseStatistic();
            continue;
        }
        page->pauseSlide();
        page->setNeedTimer(false);
        page->sendAppCloseStatistic();
    }
}

void Reader::readerGone() {
    appearedOnce_ = false;  // presented again later, it starts afresh
    presentedController_ = nullptr;
    gameReader_ = nullptr;
    if (!Kestrevane::shared().forcedReaderClose) StatisticService::shared().flush();
    if (!isOpened_) return;  // told once
    isOpened_ = false;
    if (auto owner = delegate()) owner->readerDidClose(self());
}

// ---- paging -----------------------------------------------------------------------------------

void Reader::pageDidChange(platform::ScrollView& scrollView, int event) {
    const double w = pageWidth();
    if (!(w > 0)) return;  // not laid out: no page to measure
    const double position = scrollView.contentOffset().x / w;
    if (position < 0) return;
    const auto page = static_cast<std::size_t>(position);
    if (page >= storyCount()) return;
    auto newPage = placePage(page);
    if (!newPage) return;
    if (static_cast<int>(page) == previosPage) {
        if (!newPage->isVisible()) newPage->setIsVisible(true);
        newPage->setUserInteractionEnabled(true);
        scrollView.setUserInteractionEnabled(true);
        newPage->resumeSlide();
        return;
    }
    if (auto left = currentPage(); left && storyType == StoryType::story && hasCurrentStory())
        StatisticService::shared().addSlideEvent(event, (*stories)[std::size_t(*storyIndex_)]->serverID(),
                                                 static_cast<int>(left->cardIndex()));
    if (view()->window()) CacheManager::shared().startCaching(static_cast<std::int64_t>(page), cacheEventHandler());
    if (previosPage >= 0 && previosPage < static_cast<int>(storyCount())) {
        const std::string whence = previosPage <= static_cast<int>(page) ? "next" : "prev";
        newPage->setWhence(whence);
        if (auto left = storyView(std::size_t(previosPage))) left->sendCloseStatistic(whence);
    }
    setStoryIndex(static_cast<std::int64_t>(page));
    prepareAround(static_cast<std::int64_t>(page));
    for (const auto& [index, other] : pagerPages())
        if (other != newPage && other->isVisible()) other->setIsVisible(false);
    newPage->setIsVisible(true);
    newPage->setUserInteractionEnabled(true);
    scrollView.setUserInteractionEnabled(true);
    previosPage = static_cast<int>(page);
}

CacheManager::Event Reader::cacheEventHandler() {
    // Held weakly: the cache manager outlives readers, and a closed reader must not stay alive
    // through a handler it left there.
    std::weak_ptr<Reader> weak = weakSelf();
    return [weak](const std::string& id, std::optional<CacheEvent::Complete> complete,
                  std::optional<CacheEvent::Failure> failure) {
        if (auto self = weak.lock()) self->handleCacheEvent(id, complete, failure);
    };
}

void Reader::handleCacheEvent(const std::string& storyID, std::optional<CacheEvent::Complete> complete,
                              std::optional<CacheEvent::Failure> failure) {
    // Only the pages in the pager follow the pre-caching; one let go of loads what it needs
    // when it comes back.
    std::shared_ptr<CurrentStoryView> page;
    for (const auto& [index, candidate] : pagerPages())
        if (candidate->currentStory() && candidate->currentStory()->serverID() == storyID) {
            page = candidate;
            break;
        }
    if (!page) return;
    if (complete) {
        if (auto card = std::get_if<CacheEvent::Card>(&*complete)) page->cardCacheComplete(storyID, card->index);
        else if (auto stored = std::get_if<CacheEvent::ResourceStored>(&*complete))
            page->resourceCacheComplete(storyID, stored->resource);
        else if (std::holds_alternative<CacheEvent::Content>(*complete)) page->storyContentComplete(storyID);
        else if (std::holds_alternative<CacheEvent::Start>(*complete)) page->startCacheComplete(storyID);
    }
    if (failure) {
        if (std::holds_alternative<CacheEvent::Story>(*failure)) page->storyCacheFailure(storyID);
        else if (auto card = std::get_if<CacheEvent::Card>(&*failure)) page->cardCacheFailure(storyID, card->index);
    }
}

void Reader::openStory(std::int64_t id, std::int64_t slideIndex) {
    const std::string idText = std::to_string(id);
    auto current = currentPage();
    if (current && current->currentStory() && current->currentStory()->serverID() == idText &&
        current->cardIndex() == slideIndex)
        return;
    Kestrevane::shared().showAction = ShowStoryAction::custom;
    std::optional<std::size_t> target;
    for (std::size_t i = 0; i < storyCount(); ++i)
        if ((*stories)[i]->serverID() == idText) {
            target = i;
            break;
        }
    if (!target) {
        if (auto owner = delegate()) owner->readerShowStory(self(), static_cast<long>(id), static_cast<int>(slideIndex), panelSettings);
        return;
    }
    auto targetPage = placePage(*target);
    if (!targetPage) return;
    const bool sameStory = current && current == targetPage;
    targetPage->setStartIndex(slideIndex, sameStory);
    const double w = pageWidth();
    if (w > 0) scrollView_->setContentOffset({w * double(*target), 0});
    if (!needRerange) {
        needRerange = true;
        return;
    }
    if (!sameStory && current) current->setIsVisible(false);
    pageDidChange(*scrollView_, sameStory ? 1 : 2);
}

// ---- closing ----------------------------------------------------------------------------------

void Reader::sendCloseStoryEvent(const SlideData& slideData, CloseStoryAction action) {
    platform::MainQueue::shared().async([slideData, action] {
        Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::CloseStory{slideData, action}});
    });
}

void Reader::closeReport(const CloseKind& kind) {
    // One report per close: a reader already leaving was reported by the close that started it.
    if (impl_->dismissalWaiters || !hasCurrentStory()) return;
    auto page = currentPage();
    const auto& story = page->currentStory();
    const int cardIndex = static_cast<int>(page->cardIndex());
    const auto payload = closePayload(*story, cardIndex, kind.actionText, source, feed_);
    sendCloseStoryEvent(DataFactory::slideData(payload, story->type()), kind.action);
    platform::NotificationCenter::defaultCenter().post(NotificationNames::CloseStory, payload);
    if (storyType != StoryType::story) return;
    StatisticService::shared().addSlideEvent(kind.eventCode, story->serverID(), cardIndex);
    const std::string feedID = feedIdText(feedStories ? feedStories->id : std::nullopt);
    StatisticManager::shared().addEvent("slide", slideEventPayload(*story, cardIndex, page->slideTime(), feedID), false);
    StatisticManager::shared().addEvent("close", closeEventPayload(*story, kind.reason, cardIndex, page->storyTime(), feedID),
                                        false);
}

void Reader::closeWithButton(const std::string& action) {
    closeReport(CloseKind::click(action));
    dismissReader(true, [] {});
}

void Reader::dismissReader(bool zoomAllowed, std::function<void()> then) {
    if (impl_->dismissalWaiters) {
        // One dismissal at a time: a later close waits for the one under way.
        impl_->dismissalWaiters->push_back(std::move(then));
        return;
    }
    auto waiters = std::make_shared<std::vector<std::function<void()>>>();
    waiters->push_back(std::move(then));
    impl_->dismissalWaiters = waiters;
    std::weak_ptr<Reader> weak = weakSelf();
    // Every continuation waiting for this dismissal runs once, when the reader is gone (or
    // could not be dismissed); the reader is then free to be presented and closed again.
    const ReaderOnce once([weak, waiters] {
        if (auto self = weak.lock(); self && self->impl_->dismissalWaiters == waiters) self->impl_->dismissalWaiters = nullptr;
        while (!waiters->empty()) {
            auto next = std::move(waiters->front());
            waiters->erase(waiters->begin());
            if (next) next();
        }
    });
    isStatusBarHidden = false;
    animateStatusBar();
    if (gameReader_) {
        if (auto game = std::dynamic_pointer_cast<GameReaderProtocol>(gameReader_)) game->closeGame([] {});
        gameReader_ = nullptr;
    }
    // Dismisses the reader (and whatever it presents) from its presenter. A dismissal the
    // platform refuses (a transition runs; the completion is then dropped) is tried again once
    // that transition has ended, so that the continuation is never lost; a reader that is not
    // presented (any more) goes on at once.
    auto attempt = std::make_shared<std::function<void(bool)>>();
    // The attempt holds itself until it is done; it is let go on a later turn, never while it
    // runs.
    auto release = [attempt] { platform::MainQueue::shared().async([attempt] { *attempt = nullptr; }); };
    *attempt = [weak, once, attempt, release](bool animated) {
        auto self = weak.lock();
        auto presenter = self ? self->presentingViewController() : nullptr;
        if (!presenter) {
            once();
            release();
            return;
        }
        const bool started = presenter->dismiss(animated, [weak, once] {
            if (auto reader = weak.lock(); reader && reader->transitioningDelegate()) reader->setTransitioningDelegate(nullptr);
            once();
        });
        if (started) {
            release();
            return;
        }
        readerRetryAfterTransition({self, presenter}, [attempt, animated] {
            if (*attempt) (*attempt)(animated);
        });
    };
    switch (readerDismissal(zoomAllowed, Kestrevane::shared().presentationStyle, source, UIDevice::isIpad(),
                            scrollView_ && scrollView_->isSwipedDown)) {
    case ReaderDismissal::zoomBack:
        view()->setBackgroundColor(platform::Color::clear());
        (*attempt)(true);
        return;
    case ReaderDismissal::immediate: (*attempt)(false); return;
    case ReaderDismissal::system: (*attempt)(true); return;
    case ReaderDismissal::slideAway: break;
    }
    if (scrollView_) scrollView_->isSwipedDown = true;
    platform::MainQueue::shared().asyncAfter(kReaderSlideAwayDelay, [weak, attempt, once, release] {
        auto self = weak.lock();
        if (!self) {
            once();
            release();
            return;
        }
        platform::View::animate(
            kReaderSlideAwayDuration,
            [weak] {
                auto reader = weak.lock();
                if (!reader) return;
                reader->view()->setAlpha(0);
                if (auto pager = reader->scrollView_) {
                    const platform::Rect f = pager->frame();
                    pager->setFrame(platform::Rect(f.minX(), f.height(), f.width(), f.height()));
                }
            },
            [attempt](bool) {
                if (*attempt) (*attempt)(false);
            });
    });
}

void Reader::moveToStory(bool forward) {
    if (!forward && storyIndex_ == 0)
        if (auto first = storyView(0)) first->setSilentReopen(true);
    for (const auto& [index, page] : pagerPages()) {
        page->setIsVisible(false);
        page->setUserInteractionEnabled(false);
    }
    const double w = pageWidth();
    const double x = w * (previosPage + (forward ? 1 : -1));
    if (w > 0 && x >= 0 && x < w * double(storyCount()) && scrollView_) {
        scrollView_->setContentOffset({x, 0}, true);
        scrollView_->setUserInteractionEnabled(false);
        return;
    }
    if (forward) {
        closeReport(CloseKind::automatic());
        dismissReader(true, [] {});
        return;
    }
    if (auto page = currentPage()) {
        page->restartStory();
        if (scrollView_) pageDidChange(*scrollView_, 1);
    }
}

void Reader::panGesture(platform::GestureRecognizer& recognizer) {
    auto& pan = static_cast<platform::PanGestureRecognizer&>(recognizer);
    auto page = currentPage();
    if (page && ((page->currentStory() && page->currentStory()->disableClose) || !page->isVSwipeEnabled())) return;
    if (!scrollView_) return;
    const double ty = pan.translation(scrollView_.get()).y;
    switch (pan.state()) {
    case platform::GestureState::began:
        scrollView_->isSwipedDown = true;
        if (page) {
            page->pauseSlide();
            page->setUserInteractionEnabled(false);
        }
        currentPositionTouched = pan.location(scrollView_.get());
        return;
    case platform::GestureState::changed: {
        if (ty < 0) return;
        if (isStatusBarHidden) {
            isStatusBarHidden = false;
            animateStatusBar();
        }
        swipeUpEnable = false;
        const platform::Rect f = scrollView_->frame();
        scrollView_->setFrame(platform::Rect(f.minX(), ty, f.width(), f.height()));
        const double f2 = swipeFadeFactor(ty, view()->bounds().height(), view()->bounds().width());
        const bool fromList = source == StorySource::list || source == StorySource::favorite;
        if (Kestrevane::shared().presentationStyle == PresentationStyle::zoom && fromList) {
            const auto color = Kestrevane::shared().readerBackgroundColor;
            if (color != platform::Color::clear()) view()->setBackgroundColor(color.withAlphaComponent(f2));
        } else {
            view()->setAlpha(f2);
        }
        return;
    }
    case platform::GestureState::ended: {
        const double v = pan.velocity(scrollView_.get()).y;
        if (v >= kSwipeDownCloseVelocity) {
            if (!(page && (page->goodsShowing() || page->gameShowing()))) closeReport(CloseKind::swipe());
            // The pager stays where the finger left it while the reader slides away.
            dismissReader(true, [] {});
        } else {
            springBack();
            scrollView_->isSwipedDown = false;
        }
        return;
    }
    case platform::GestureState::cancelled:
    case platform::GestureState::failed:
        // The system took the touch: everything the pan changed goes back, and the slide
        // resumes (a cancelled pan is no swipe up).
        swipeUpEnable = false;
        springBack();
        scrollView_->isSwipedDown = false;
        return;
    default: return;
    }
}

void Reader::springBack() {
    isStatusBarHidden = !fullscreenPhone(platform::Device::current());
    animateStatusBar();
    std::weak_ptr<Reader> weak = weakSelf();
    const double referenceWidth = view()->bounds().width();
    platform::View::animate(
        kReaderSpringBackDuration,
        [weak, referenceWidth] {
            auto self = weak.lock();
            if (!self) return;
            if (auto pager = self->scrollView_) {
                const platform::Rect f = pager->frame();
                pager->setFrame(platform::Rect(0, 0, f.width(), f.height()));
            }
            self->showBackdrop(referenceWidth, false);
            self->view()->setAlpha(1);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->panDidSpringBack();
        });
}

void Reader::panDidSpringBack() {
    if (auto page = currentPage()) {
        if (swipeUpEnable)
            page->swipeUp();
        else
            page->resumeSlide();
    }
    swipeUpEnable = true;
    std::weak_ptr<Reader> weak = weakSelf();
    platform::MainQueue::shared().asyncAfter(kReaderInteractionBackDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto page = self->currentPage()) page->setUserInteractionEnabled(true);
    });
}

// ---- presenting -------------------------------------------------------------------------------

void Reader::show(const std::shared_ptr<platform::ViewController>& target, const std::string& storyID,
                  StorySource newSource, std::optional<PanelSettings> newPanelSettings,
                  std::function<void(bool)> complete) {
    auto refuse = [&complete] {
        if (complete) complete(false);
    };
    std::optional<std::int64_t> index;
    for (std::size_t i = 0; i < storyCount(); ++i)
        if ((*stories)[i]->serverID() == storyID) {
            index = std::int64_t(i);
            break;
        }
    if (!index) return refuse();
    std::shared_ptr<platform::ViewController> presenter = topViewController();
    if (presenter) {
        if (std::dynamic_pointer_cast<Reader>(presenter) || presenter->presentedViewController()) return refuse();
    } else {
        if (!target || target->presentedViewController()) return refuse();
        presenter = target;
    }
    setStoryIndex(index);
    presentOver(presenter, newSource, std::move(newPanelSettings), std::move(complete));
}

void Reader::presentOver(const std::shared_ptr<platform::ViewController>& target, StorySource newSource,
                         std::optional<PanelSettings> newPanelSettings, std::function<void(bool)> complete) {
    setModalPresentationStyle(platform::ModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(Kestrevane::shared().presentationStyle == PresentationStyle::crossDissolve
                                ? platform::ModalTransitionStyle::crossDissolve
                                : platform::ModalTransitionStyle::coverVertical);
    setModalPresentationCapturesStatusBarAppearance(true);
    if (!storyIndex_) setStoryIndex(0);
    panelSettings = std::move(newPanelSettings);
    source = newSource;
    const bool alreadyPresented = presentingViewController() != nullptr;
    isOpened_ = true;
    auto me = self();
    const bool started = target->present(me, true, [complete] {
        if (complete) complete(true);
    });
    if (!started) {
        // Refused by the platform (the target presents something, a transition runs, the
        // reader is presented already): the platform drops the completion, so the refusal is
        // told here. A reader that was never shown stays closed.
        if (!alreadyPresented) isOpened_ = false;
        if (complete) complete(false);
    }
}

void Reader::presentController(std::shared_ptr<platform::ViewController> controller,
                               platform::ModalPresentationStyle modalPresentationStyle,
                               platform::ModalTransitionStyle modalTransitionStyle) {
    presentController(controller, modalPresentationStyle, modalTransitionStyle, nullptr);
}

void Reader::presentController(const std::shared_ptr<platform::ViewController>& controller,
                               platform::ModalPresentationStyle presentationStyle,
                               platform::ModalTransitionStyle transitionStyle, std::function<void(bool)> complete) {
    auto finish = [complete](bool shown) {
        if (complete) complete(shown);
    };
    if (!isOpened_ || !controller) {
        finish(false);
        return;
    }
    controller->setModalPresentationStyle(presentationStyle);
    controller->setModalTransitionStyle(transitionStyle);
    controller->setModalPresentationCapturesStatusBarAppearance(true);
    if (UIDevice::isIpad()) {
        if (auto popover = controller->popoverPresentationController()) {
            popover->setSourceView(centredPopoverAnchor(*view(), popoverAnchor_));
        }
    }
    if (gameReader_) {
        // Over a game, the game reader presents; the reader's own state does not change.
        if (gameReader_->presentedViewController()) {
            finish(false);
            return;
        }
        if (!gameReader_->present(controller, true, [finish] { finish(true); })) finish(false);
        return;
    }
    if (presentedViewController()) {
        // Already presenting (a share sheet, another controller): the platform would refuse
        // and drop the completion.
        finish(false);
        return;
    }
    presentedController_ = controller;
    for (const auto& [index, page] : pagerPages())
        if (page->isVisible()) page->setControllerShowing(true);
    auto me = self();
    controller->setTransitioningDelegate(me);
    if (auto pc = controller->presentationController()) pc->setDelegate(me);
    if (std::dynamic_pointer_cast<GameReaderProtocol>(controller)) gameReader_ = controller;
    if (!present(controller, true, [finish] { finish(true); })) {
        // Refused by the platform (the reader is not on screen, a transition runs; the
        // completion is then dropped).
        presentedController_ = nullptr;
        if (gameReader_ == controller) gameReader_ = nullptr;
        for (const auto& [index, page] : pagerPages())
            if (page->isVisible()) page->setControllerShowing(false);
        finish(false);
    }
}

bool Reader::refreshShowing(const CurrentStoryView& page) {
    return page.refreshPlaceholder() && page.refreshPlaceholder()->isShowing();
}

void Reader::coverCurrentPage() {
    auto page = currentPage();
    if (!page) return;
    page->setControllerShowing(true);
    if (page->isVisible() && !refreshShowing(*page)) {
        page->pauseSlide();
        page->setNeedTimer(false);
    }
}

void Reader::uncoverCurrentPage() {
    auto page = currentPage();
    if (presentedController_ && std::dynamic_pointer_cast<GameReaderProtocol>(presentedController_)) gameReader_ = nullptr;
    presentedController_ = nullptr;
    if (!page) return;
    page->setControllerShowing(false);
    page->resumeStory();
    StatisticService::shared().setStatisticPageReadStartTime(platform::Clock::shared().uptime());
    page->setNeedPushRead(true);
}

std::shared_ptr<platform::AnimatedTransitioning> Reader::animationControllerForPresented(
    const std::shared_ptr<platform::ViewController>&, const std::shared_ptr<platform::ViewController>&,
    const std::shared_ptr<platform::ViewController>&) {
    auto page = currentPage();
    if (page && !page->shareShowing() && presentedController_) coverCurrentPage();
    return nullptr;
}

std::shared_ptr<platform::AnimatedTransitioning> Reader::animationControllerForDismissed(
    const std::shared_ptr<platform::ViewController>&) {
    auto page = currentPage();
    if (!(page && page->shareShowing()) && presentedController_) uncoverCurrentPage();
    return nullptr;
}

void Reader::presentationControllerDidDismiss(platform::PresentationController&) {
    auto page = currentPage();
    if (!(page && page->shareShowing()) && presentedController_) uncoverCurrentPage();
}

void Reader::presentationControllerWillDismiss(platform::PresentationController& controller) {
    presentedController_ = controller.presentedViewController();
    auto strong = self();
    platform::MainQueue::shared().asyncAfter(kReaderInteractiveDismissPause, [strong] { strong->coverCurrentPage(); });
}

// ---- page requests served elsewhere -----------------------------------------------------------

void Reader::openGame(const GameOpening& game, const platform::UserInfo& notificationInfo) {
    if (auto forward = storyGameDelegate()) {
        forward->openGame(game, notificationInfo);
        return;
    }
    AreaService<Games>::get()->open(game, notificationInfo, [](bool) {});
}

void Reader::openLink(const std::string& link, ActionType type) {
    if (hasCurrentStory()) {
        auto page = currentPage();
        const auto& story = page->currentStory();
        const int cardIndex = static_cast<int>(page->cardIndex());
        page->setNeedPushRead(false);
        if (type != ActionType::game && storyType == StoryType::story)
            StatisticService::shared().addSlideEvent(2, story->serverID(), cardIndex);
        auto payload = storyPayload(*story, cardIndex, source, feed_);
        payload["link"] = link;
        const SlideData slideData = DataFactory::slideData(payload, story->type());
        platform::MainQueue::shared().async([slideData, link] {
            Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::ClickOnButton{slideData, link}});
        });
        platform::NotificationCenter::defaultCenter().post(NotificationNames::ClickOnButton, payload);
    }
    // The owner decides what the link does (its host's handler, or opening it), also without a
    // current story.
    if (auto owner = delegate()) owner->readerOpenLink(self(), type, link);
}

void Reader::share(const nlohmann::json& request, bool fromSlide, const std::shared_ptr<platform::View>& anchor) {
    // Without a current story there is nothing to share from (and no page to pause).
    if (!hasCurrentStory()) return;
    auto page = currentPage();
    const auto story = page->currentStory();
    if (storyType == StoryType::story)
        StatisticService::shared().addSlideEvent(1, story->serverID(), static_cast<int>(page->cardIndex()));
    page->setNeedTimer(false);
    page->pauseSlide();

    // A large picture is decoded off the main thread: the share goes on once it is read, while
    // the reader still shows the page that asked (the page is answered otherwise).
    std::weak_ptr<Reader> weakReader = weakSelf();
    std::weak_ptr<CurrentStoryView> weakPage = page;
    readerShareContent(request, fromSlide, [weakReader, weakPage, fromSlide, anchor](std::optional<ReaderShareContent> content) {
        auto self = weakReader.lock();
        auto asked = weakPage.lock();
        if (!self || !asked) return;
        if (self->currentPage() != asked || !asked->currentStory()) {
            asked->setNeedTimer(true);
            if (fromSlide) asked->shareComplete(false);
            return;
        }
        self->shareContent(asked, std::move(content), fromSlide, anchor);
    });
}

void Reader::shareContent(const std::shared_ptr<CurrentStoryView>& page, std::optional<ReaderShareContent> content,
                          bool fromSlide, const std::shared_ptr<platform::View>& anchor) {
    const auto story = page->currentStory();
    if (!content) {
        page->setNeedTimer(true);
        // The slide waits for an answer to its request: it gets a refusal.
        if (fromSlide)
            page->shareComplete(false);
        else if (!page->goodsShowing())
            page->resumeSlide();
        return;
    }
    std::weak_ptr<Reader> weak = weakSelf();
    if (auto customShare = Kestrevane::shared().customShare) {
        page->setShareShowing(true);
        std::optional<std::string> payload;
        const auto index = page->cardIndex();
        for (const auto& slide : std::as_const(*story).slides())
            if (slide.index == index && slide.eventPayload && !slide.eventPayload->payload.empty())
                payload = slide.eventPayload->payload;
        SharingObject object{content->text,
                             content->images.empty() ? std::nullopt
                                                     : std::optional<std::vector<platform::Image::Pointer>>(content->images),
                             content->link, payload};
        auto answered = std::make_shared<bool>(false);
        customShare(object, [weak, answered](bool shared) {
            if (*answered) return;  // the host answers once; a second answer changes nothing
            *answered = true;
            auto self = weak.lock();
            if (!self) return;
            self->presentedController_ = nullptr;
            if (auto current = self->currentPage()) {
                current->setControllerShowing(false);
                current->setShareShowing(false);
                current->shareComplete(shared);
            }
        });
        return;
    }
    auto sheet = std::make_shared<platform::ActivityViewController>(content->items);
    std::weak_ptr<platform::View> sourcePoint;
    if (UIDevice::isIpad()) {
        auto from = anchor ? anchor : std::shared_ptr<platform::View>(page);
        if (auto popover = sheet->popoverPresentationController()) {
            const platform::Rect b = from->bounds();
            auto point = std::make_shared<platform::View>(platform::Rect(b.width() * 0.5, b.height() * 0.5, 2, 2));
            from->addSubview(point);
            popover->setSourceView(point);
            sourcePoint = point;
        }
    }
    sheet->completionWithItemsHandler = [weak, fromSlide, sourcePoint](std::optional<std::string>, bool completed,
                                                          std::vector<std::any>, std::optional<std::string> error) {
        // The popover's anchor lives as long as its sheet.
        if (auto point = sourcePoint.lock()) point->removeFromSuperview();
        auto self = weak.lock();
        if (!self) return;
        auto current = self->currentPage();
        if (!current) return;
        current->setShareShowing(false);
        current->setNeedTimer(true);
        for (int pass = 0; pass < (error ? 2 : 1); ++pass) {
            if (fromSlide)
                current->shareComplete(pass == 0 && completed);
            else if (!current->goodsShowing())
                current->resumeSlide();
        }
        StatisticService::shared().setStatisticPageReadStartTime(platform::Clock::shared().uptime());
    };
    if (!present(sheet, true)) {
        // Refused by the platform (something covers the reader, a transition runs): the sheet
        // never shows, so the share ends as one dismissed without sharing and the slide goes on.
        auto handler = sheet->completionWithItemsHandler;
        if (handler) handler(std::nullopt, false, {}, std::nullopt);
        return;
    }
    page->setShareShowing(true);
}

bool Reader::showCustomGoods(const std::vector<std::string>& skus, const std::optional<std::string>& widgetID,
                             std::int64_t) {
    auto goods = std::make_shared<CustomGoodsController>();
    goods->skus = skus;
    goods->readerFrame = view()->frame();
    goods->delegate = std::static_pointer_cast<CustomGoodsControllerDelegate>(self());
    goods->widgetID = widgetID;
    goods->feedStories = feedStories;
    if (hasCurrentStory()) {
        auto page = currentPage();
        const auto& story = *page->currentStory();
        goods->storyID = story.serverID();
        goods->slideIndex = static_cast<int>(page->cardIndex());
        goods->storyTitle = story.statTitle;
        goods->storyTags = story.tags;
        goods->storyType = story.type();
        goods->cardsCount = static_cast<int>(story.cardsCount());
    }
    goods->source = source;
    goods->prepareForPresentation();
    customGoodsController_ = goods;
    if (present(goods, true)) return true;
    customGoodsController_.reset();
    return false;
}

void Reader::customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) {
    if (auto page = currentPage()) {
        page->setGoodsShowing(false);
        StatisticService::shared().setStatisticPageReadStartTime(platform::Clock::shared().uptime());
        page->goodsWidgetComplete(controller ? controller->widgetID : std::nullopt);
    }
    if (controller) controller->dismiss(true);
}

void Reader::gameReaderDidClose() {
    if (auto page = currentPage()) {
        page->setGameShowing(false);
        page->resumeStory();
    }
}

void Reader::close(int event, std::function<void()> then) {
    const ReaderOnce once(std::move(then));
    if (impl_->dismissalWaiters) {
        // Already leaving (another close, the user's or the caller's): this one is reported
        // by that close and goes on when the reader is gone.
        impl_->dismissalWaiters->push_back(once);
        return;
    }
    if (!presentingViewController()) {
        once();  // not on screen: nothing to close
        return;
    }
    if (auto covering = presentedViewController()) {
        // Whatever covers the reader goes first, without animation; then the close starts over.
        std::weak_ptr<Reader> weak = weakSelf();
        auto again = [weak, event, once] {
            auto self = weak.lock();
            if (!self) {
                once();  // the reader went meanwhile: its caller still goes on
                return;
            }
            self->presentedController_ = nullptr;
            self->close(event, once);
        };
        // Refused while a transition runs (the platform then drops the completion): tried
        // again once that transition has ended.
        if (!dismiss(false, again)) readerRetryAfterTransition({self(), covering}, again);
        return;
    }
    auto page = currentPage();
    if (!page && !storyIndex_) page = storyView(0);
    if (page && (page->goodsShowing() || page->gameShowing())) {
        // Goods or a game on screen: no report; the reader leaves all the same.
        if (auto goods = customGoodsController_.lock()) goods->dismiss(false);
        dismissReader(!page->gameShowing(), once);
        return;
    }
    closeReport(CloseKind::custom(event));
    dismissReader(true, once);
}

void Reader::closeForAPI(std::function<void()> completion) { close(1, std::move(completion)); }

void Reader::closeThenShowSingleFromHost(const std::string& storyID, std::optional<PanelSettings> newPanelSettings) {
    // The owner fetched a story a slide asked for: this reader leaves, the story opens as a
    // single story over whatever is on top then.
    close(2, [storyID, newPanelSettings] {
        auto target = topViewController();
        if (!target) {
            logWarning(KSVLogLevel::reader, "No controller to show the story " + storyID + " from", __func__, __LINE__);
            return;
        }
        Kestrevane::shared().showSingleForReader(storyID, target, false, newPanelSettings);
    });
}

} // namespace kestrevane
