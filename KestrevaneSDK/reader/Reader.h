#pragma once
// The story reader: a full-screen controller that shows a list of stories as horizontally
// paged story pages (one `CurrentStoryView` per story), with the page transitions of the
// entry object's `scrollStyle`, pre-caching around the current page, and every way of
// closing (button or slide script, swipe down, drag beyond either end, running past the last
// story). Main thread only; create it with `Reader::create()`.
//
// What a creator and an owner may rely on:
// - Set `stories` (at least one), `delegate`, `feed`, `feedStories`, `storyType`,
//   `panelSettings`, `source`, `startIndex` (one-story readers) and the story index
//   (`setStoryIndex` or `show(from:...)`) before the reader appears.
// - The owner hears `readerWillShow` before the reader first appears and `readerDidClose`
//   once it is no longer presented; no close path calls the owner otherwise.
// - Every close that finds a current story reports once: the host's closeStory event (on a
//   later main-queue turn), "CloseStory" at once, and for ordinary stories a reading row and
//   the "slide" and "close" events. Then the reader leaves the screen as `readerDismissal`
//   chooses (ReaderClose.h); a dismissal's continuation runs exactly once.
// - A page index is never used unchecked: without a current page nothing is reported and no
//   page is touched; the reader is dismissed all the same.
// - Until the reader has a width (laid out in a window) no transform or page change is
//   computed from the content offset.
// - Pages are made as they come near: the pager holds the page of the current story and those
//   of its neighbours, nothing more, so opening and paging cost the same whatever the number
//   of stories. A page the reader moves away from (beyond the neighbours) leaves the pager and
//   lets go of its web view and views (`CurrentStoryView::releaseDisplay`); it comes back, on
//   the slide it was left on, when the reader comes near it again.
//
// Renames C++ forces: `isOpened`, `feed` and `storyIndex` are reached through accessors (the
// core reader interface and the page's delegate interface declare them as operations);
// `presentedController` is an accessor beside the platform's `presentedViewController`; the
// owner's requirements keep core's C++ names (`readerWillShow`, `readerDidClose`, …).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/core/CloseStoryAction.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/core/SlideData.h"
#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/reader/ReaderClose.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/reader/ReaderShare.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"

namespace kestrevane {

namespace platform {
class PanGestureRecognizer;
class ScrollView;
} // namespace platform

class CurrentStoryView;
class FeedStories;
class ReaderScrollDelegate;
class Story;

class Reader : public platform::ViewController,
               public ReaderProtocol,
               public CurrentStoryViewDelegate,
               public StoryGameDelegate,
               public CustomGoodsControllerDelegate,
               public platform::TransitioningDelegate,
               public platform::AdaptivePresentationControllerDelegate {
public:
    static std::shared_ptr<Reader> create();
    Reader();
    ~Reader() override;

    // ---- set by the creator ------------------------------------------------------------------
    std::shared_ptr<ReaderDeleagate> delegate() const;
    void setDelegate(const std::shared_ptr<ReaderDeleagate>& delegate);
    std::shared_ptr<StoryGameDelegate> storyGameDelegate() const;
    void setStoryGameDelegate(const std::shared_ptr<StoryGameDelegate>& d);
    std::optional<std::vector<std::shared_ptr<Story>>> stories;
    std::optional<StorySource> source;
    int startIndex = 0;
    StoryType storyType = StoryType::story;
    std::optional<PanelSettings> panelSettings;
    std::shared_ptr<FeedStories> feedStories;
    std::string feed() const override { return feed_; }
    void setFeed(std::string feed) { feed_ = std::move(feed); }
    /// The current page (the pager's delegate reads it here).
    std::optional<std::int64_t> storyIndex() const override { return storyIndex_; }
    void setStoryIndex(std::optional<std::int64_t> index);

    // ---- state -------------------------------------------------------------------------------
    bool isOpened() const override { return isOpened_; }
    std::shared_ptr<platform::ViewController> presentedController() const { return presentedController_; }
    std::shared_ptr<platform::ViewController> gameReader() const { return gameReader_; }
    bool needRerange = true;
    int previosPage = 0;
    bool swipeUpEnable = true;
    bool didAppear = false;
    bool isStatusBarHidden = false;
    std::optional<platform::Point> currentPositionTouched;
    /// The pages made so far, by story index: those of the current story and its neighbours
    /// (in the pager) and those shown earlier and since let go of (out of the pager).
    const std::map<std::size_t, std::shared_ptr<CurrentStoryView>>& storyViews() const;
    /// The page of the story at `index`, when it was made.
    std::shared_ptr<CurrentStoryView> storyView(std::size_t index) const;
    /// The pages in the pager (the current story's and its neighbours'), by story index.
    std::vector<std::pair<std::size_t, std::shared_ptr<CurrentStoryView>>> pagerPages() const;
    std::size_t storyCount() const;
    const std::shared_ptr<ReaderContainer>& readerContainer() const { return readerContainer_; }
    const std::shared_ptr<ReaderScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ReaderScrollDelegate>& scrollDelegate() const { return scrollDelegate_; }
    const std::shared_ptr<platform::PanGestureRecognizer>& panGestureRecognizer() const { return panGestureRecognizer_; }
    /// The page at the story index, when there is one.
    std::shared_ptr<CurrentStoryView> currentPage() const;

    // ---- presenting --------------------------------------------------------------------------
    /// Presents this reader at the story `storyID` over the top-most controller (else over
    /// `target`); nothing when the id is not among the stories, the top controller is a reader
    /// or presents something, or the target presents something. `complete` (optional) runs
    /// exactly once: true once the presentation ended, false at once when nothing was shown.
    void show(const std::shared_ptr<platform::ViewController>& target, const std::string& storyID,
              StorySource source, std::optional<PanelSettings> panelSettings,
              std::function<void(bool)> complete = {});
    /// Presents this reader from `target` at its story index (0 when unset) with the reader's
    /// modal settings, as `source` with `panelSettings`; `complete(true)` once the presentation
    /// ended, `complete(false)` at once when the platform refused it (a reader that was not
    /// presented stays closed).
    void presentOver(const std::shared_ptr<platform::ViewController>& target, StorySource source,
                     std::optional<PanelSettings> panelSettings, std::function<void(bool)> complete);
    /// Presents `controller` over the open reader (or over its game reader); `complete(true)`
    /// once shown, `complete(false)` when the reader is not opened or already presents a
    /// controller. `complete` runs exactly once.
    void presentController(const std::shared_ptr<platform::ViewController>& controller,
                           platform::ModalPresentationStyle presentationStyle,
                           platform::ModalTransitionStyle transitionStyle, std::function<void(bool)> complete);
    void presentController(std::shared_ptr<platform::ViewController> controller,
                           platform::ModalPresentationStyle modalPresentationStyle,
                           platform::ModalTransitionStyle modalTransitionStyle) override;

    // ---- pages -------------------------------------------------------------------------------
    void buildStoryPages();
    /// Rebuilds the pages for `stories`, keeping the story shown (by id; else the nearest
    /// index). An empty list closes the reader without a report.
    void reload(std::vector<std::shared_ptr<Story>> stories);
    void pageDidChange(platform::ScrollView& scrollView, int event);
    void handleCacheEvent(const std::string& storyID, std::optional<CacheEvent::Complete> complete,
                          std::optional<CacheEvent::Failure> failure);

    // ---- closing -----------------------------------------------------------------------------
    void panGestureAction(platform::GestureRecognizer& recognizer) { panGesture(recognizer); }
    void panGesture(platform::GestureRecognizer& recognizer);
    void panDidSpringBack();
    /// Animates the pager and the backdrop back after a pan that did not close.
    void springBack();
    /// The close report for the current page, when there is one and the reader is not
    /// already leaving (see the header comment).
    void closeReport(const CloseKind& kind);
    /// Leaves the screen; `then` runs exactly once, when the reader is gone (or could not be
    /// dismissed). A dismissal asked for while one is under way waits for that one.
    void dismissReader(bool zoomAllowed, std::function<void()> then);
    void sendCloseStoryEvent(const SlideData& slideData, CloseStoryAction action);

    // ---- CurrentStoryViewDelegate ------------------------------------------------------------
    void moveToStory(bool forward) override;
    void closeWithButton(const std::string& action) override;
    void share(const nlohmann::json& content, bool fromSlide, const std::shared_ptr<platform::View>& anchor) override;
    void openLink(const std::string& link, ActionType type) override;
    bool showCustomGoods(const std::vector<std::string>& skus, const std::optional<std::string>& widgetID,
                         std::int64_t slideIndex) override;
    void openStory(std::int64_t id, std::int64_t slideIndex) override;
    void gameReaderDidClose() override;
    std::shared_ptr<platform::ScrollView> readerScrollView() const override;
    std::shared_ptr<platform::GestureRecognizer> readerPanGesture() const override;
    std::shared_ptr<ReaderDeleagate> readerDelegate() const override;
    CacheManager::Event cacheEventHandler() override;

    // ---- CustomGoodsControllerDelegate -------------------------------------------------------
    /// The host's goods view closed: the page finishes its widget and resumes.
    void customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) override;
    std::shared_ptr<CustomGoodsController> customGoodsController() const;

    // ---- StoryGameDelegate -------------------------------------------------------------------
    void openGame(const GameOpening& game, const platform::UserInfo& notificationInfo) override;

    // ---- ReaderProtocol ----------------------------------------------------------------------
    /// Closes the reader from code (action `custom`, reason "custom-close", reading-statistics
    /// code `event`) and runs `then` exactly once when it is gone: what covers the reader is
    /// dismissed first; with goods or a game on screen nothing is reported; a reader that is
    /// not presented is left alone and `then` runs at once.
    void close(int event, std::function<void()> then);
    void closeForAPI(std::function<void()> completion) override;
    void closeThenShowSingleFromHost(const std::string& storyID, std::optional<PanelSettings> panelSettings) override;

    // ---- view controller -------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override;
    platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::lightContent; }

    // ---- controllers presented over the reader -------------------------------------------------
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<platform::ViewController>& presented,
        const std::shared_ptr<platform::ViewController>& presenting,
        const std::shared_ptr<platform::ViewController>& source) override;
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<platform::ViewController>& dismissed) override;
    void presentationControllerWillDismiss(platform::PresentationController& controller) override;
    void presentationControllerDidDismiss(platform::PresentationController& controller) override;

private:
    friend class ReaderScrollDelegate;
    std::shared_ptr<Reader> self();
    // The share road once its content is read (see share).
    void shareContent(const std::shared_ptr<CurrentStoryView>& page, std::optional<ReaderShareContent> content,
                      bool fromSlide, const std::shared_ptr<platform::View>& anchor);
    std::weak_ptr<Reader> weakSelf();
    void setupPager();
    /// Forwards the shared assets' state changes to the pages.
    void listenToAssetsState();
    void stopListeningToAssetsState();
    void containerFrameUpdated(ReaderContainer& container);
    double pageWidth() const;
    bool hasCurrentStory() const;
    void animateStatusBar();
    void showBackdrop(double referenceWidth, bool animated);
    void coverCurrentPage();
    static bool refreshShowing(const CurrentStoryView& page);
    void uncoverCurrentPage();
    /// Tears every page made down and forgets them.
    void clearPages();
    /// The page of the story at `index`, made (and wired) when it was not, and put in the pager
    /// at its place.
    std::shared_ptr<CurrentStoryView> placePage(std::size_t index);
    /// The pages of the story at `index` and of its neighbours are made and put in the pager.
    void placePagesAround(std::int64_t index);
    /// The pages of stories beyond the neighbours of `index` leave the pager and let go of
    /// their web views and views.
    void releasePagesAwayFrom(std::int64_t index);
    /// Lays the pager's pages out at their story indexes for the pager's size, the pager on
    /// `index`.
    void layoutPagerPages(std::int64_t index);
    /// "storyUpdate" for a story whose page is not made yet: kept for that page, which takes it
    /// when it is made, as it would have had it existed (made pages observe it themselves).
    void storyUpdated(const platform::Notification& notification);
    /// No longer presented (and not being presented): the reading ends.
    void readerGone();
    /// Positions the pager on the story index and shows its page, once the reader has a width.
    void startAtStoryIndex();
    /// Lays the pages out again when the pager's width is no longer theirs (the view was made at
    /// the screen's width, its window may be narrower or wider), keeping the current story shown.
    void fitPagesToPager();
    /// Places the page at `index` and its neighbours and asks them for their web views; the
    /// pages beyond them are let go of.
    void prepareAround(std::int64_t index);

    std::weak_ptr<ReaderDeleagate> delegate_;
    std::weak_ptr<StoryGameDelegate> storyGameDelegate_;
    std::string feed_;
    std::optional<std::int64_t> storyIndex_;
    bool isOpened_ = false;
    std::shared_ptr<platform::ViewController> presentedController_;
    std::shared_ptr<platform::ViewController> gameReader_;
    /// On a pad, the point pop-overs presented over the reader are anchored at (made once).
    std::shared_ptr<platform::View> popoverAnchor_;
    std::weak_ptr<CustomGoodsController> customGoodsController_;
    std::shared_ptr<platform::PanGestureRecognizer> panGestureRecognizer_;
    std::shared_ptr<ReaderContainer> readerContainer_;
    std::shared_ptr<ReaderScrollView> scrollView_;
    std::shared_ptr<ReaderScrollDelegate> scrollDelegate_;
    /// The pages, the story updates kept for pages not made yet and the dismissal's waiters
    /// (Reader.cpp).
    struct Impl;
    platform::PrivateState<Impl> impl_;
    platform::NotificationCenter::Token storyUpdateObserver_ = 0;
    std::uint64_t assetsObserver_ = 0;
    bool pendingStart_ = false;
    /// The first appearance's work (pre-caching, positioning, telling the owner) is done.
    bool appearedOnce_ = false;
};

} // namespace kestrevane
