#pragma once
// The view controller that shows one in-app message: its content view (sized after the
// message's kind and ratio), the close control, and its presentation over the host's top
// view controller as a bottom sheet, a pop-up or a full-screen page (IAMPresentation.h).
//
// What the owner may rely on:
// - `show` answers exactly once: true once the message is on screen, false when it cannot be
//   presented (no top view controller, the top one already presents, the presentation is
//   refused, the page failed to render); a refused show leaves nothing behind (`clean()` ran).
// - A message whose content is all cached (`isReady`) renders out of sight first
//   (IAMContentPreloader.h) and comes on screen drawn; a render failure is reported as an
//   in-app message failure event (queued) and answers false; a reader cleaned mid-render
//   answers false without an event.
// - On screen: the host's `inAppMessageWillShow`, then "show" (queued), "open"; a message
//   presented at once also points the content cache at itself, its events and the shared
//   assets' states forwarded to the content view.
// - `dismissForAPI` while the reader is still on its way on screen waits for it to arrive,
//   then dismisses it: a replaced message never stays on screen without its reader. While
//   something the message opened covers it, that goes first (a story reader by its own close),
//   then the message; a further call while one runs ends with it.
// - Closing (close button, the page, the backdrop, `dismissForAPI`): "close" (queued), the
//   content torn down, the hooks it installed removed (hooks set since by others stay), the
//   owner told once (`iamReaderDidClose`), then the host's `inAppMessageDidClose`, once. A
//   reader only covered by a controller it presents is not torn down.
// - An upward drag on the message asks its page to handle a swipe up. The page takes no
//   touches while the drag runs; they come back when the page takes the swipe, 0.3 s after it
//   was handed over at the latest, and at once for a drag that ends any other way. Other
//   drags are left to the presentation (a sheet's drag down).
//
// Over the message (IAMReaderOver.cpp): stories the page or a story asks for open in a story
// reader, games in a game reader made by the games area, host controllers as given; each
// comes in full screen over the message (IAMFullScreenContentPresentation.h), which is marked
// covered (its visible period ends) while one is up and starts a new period when it goes. At
// most one controller is recorded over the message; a further request goes to the story
// reader over it (which presents over itself), or to the game reader over it; over anything
// else it is refused. Every presentation completion answers once: true when presented, false
// otherwise. The story and game readers answer to this reader, which hands their links, goods
// and ends to the host's callbacks.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/core/GameReaderOpening.h"
#include "KestrevaneSDK/core/IAMReaderProtocol.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/messages/IAMContentPreloader.h"
#include "KestrevaneSDK/messages/IAMContentViewDelegate.h"
#include "KestrevaneSDK/messages/IAMPresentation.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/Size.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/stories/StoryService.h"

namespace kestrevane {

class CustomIconButton;
namespace platform {
class PanGestureRecognizer;
}
class IAMFullScreenContentTransitionDelegate;
class IAMContentPreloader;
class Reader;
class IAMContentView;
class IAMessage;
class IAMReader;

/// The reader's owner; told once when the message closed.
class IAMReaderDeleagate {
public:
    virtual ~IAMReaderDeleagate() = default;
    virtual void iamReaderDidClose(const IAMReader& reader) = 0;
};

class IAMReader : public platform::ViewController,
                  public IAMContentViewDelegate,
                  public IAMReaderProtocol,
                  public ReaderDeleagate,
                  public StoryGameDelegate,
                  public GameReaderHost,
                  public platform::AdaptivePresentationControllerDelegate,
                  public platform::GestureRecognizerDelegate {
public:
    using BoolCompletion = std::function<void(bool)>;

    static std::shared_ptr<IAMReader> create();

    std::shared_ptr<IAMReaderDeleagate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<IAMReaderDeleagate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<IAMContentView>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::View>& closeControl() const { return closeControl_; }
    const std::shared_ptr<IAMTransitionDelegate>& presentTransitioningDelegate() const { return presentDelegate_; }
    /// The reader's own drag recognizer on its view (from `show` to the tear-down).
    const std::shared_ptr<platform::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    std::optional<platform::Point> currentPositionTouched() const { return currentPositionTouched_; }

    /// Builds and presents `message`; see above.
    void show(std::shared_ptr<IAMessage> message, BoolCompletion completion);
    /// The answer of a content request: shows the message; a failed request answers false.
    void messageLoaded(const Result<std::shared_ptr<IAMessage>, NetworkError>& result, BoolCompletion completion);
    /// Tears the reader down without dismissing it; the owner's record of it goes.
    void clean();
    /// The end of the off-screen render of a ready message: presents the reader, or reports
    /// the failure (in-app message failure event, queued), cleans and answers false. A reader
    /// cleaned mid-render answers false.
    void renderFinished(const Result<std::string, PreloadError>& result, const std::shared_ptr<IAMessage>& message,
                        BoolCompletion completion);
    void closeTouch();
    void panGestureAction(platform::PanGestureRecognizer& recognizer);
    /// How long the page stays without touches after a swipe up was handed to it.
    static constexpr double touchesBackAfterSwipe = 0.3;

    // IAMContentViewDelegate
    void showStory(std::int64_t id, std::int64_t slideIndex) override;
    void openGame(const Game& game) override;
    void closeMessage() override;
    void retryContent() override;

    // IAMReaderProtocol
    void dismissForAPI(std::function<void()> completion) override;
    void presentController(std::shared_ptr<platform::ViewController> controller,
                           platform::ModalPresentationStyle modalPresentationStyle,
                           platform::ModalTransitionStyle modalTransitionStyle) override;

    // ---- over the message ----------------------------------------------------------------------
    /// Shows `controller` over the message (see above); `completion` answers once.
    void present(const std::shared_ptr<platform::ViewController>& controller,
                 platform::ModalPresentationStyle presentationStyle, platform::ModalTransitionStyle transitionStyle,
                 BoolCompletion completion);
    /// The single-story answer for `showStory`.
    void storyLoaded(const StoryService::StoryResult& result, std::int64_t slideIndex);
    void contentCovered();
    void contentUncovered();
    const std::shared_ptr<platform::ViewController>& presentedController() const { return presentedController_; }
    const std::shared_ptr<IAMFullScreenContentTransitionDelegate>& presentContentTransitioningDelegate() const {
        return presentContentDelegate_;
    }
    const std::shared_ptr<Reader>& storyReader() const { return storyReader_; }
    const std::shared_ptr<platform::ViewController>& gameReader() const { return gameReader_; }

    // AdaptivePresentationControllerDelegate
    void presentationControllerWillDismiss(platform::PresentationController& controller) override;
    void presentationControllerDidDismiss(platform::PresentationController& controller) override;

    // ReaderDeleagate (the story reader over the message)
    void readerOpenLink(const std::shared_ptr<ReaderProtocol>& reader, ActionType type,
                        const std::string& link) override;
    void readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& reader,
                                const std::shared_ptr<GoodsObjectProtocol>& item) override;
    void readerWillShow(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    void readerShowStory(const std::shared_ptr<ReaderProtocol>& reader, long storyID, int slideIndex,
                         std::optional<PanelSettings> panelSettings) override;

    // StoryGameDelegate (a story slide over the message)
    void openGame(const GameOpening& game, const platform::UserInfo& notificationInfo) override;

    // GameReaderHost (the game reader over the message)
    void gameReaderOpenLink(const std::string& link) override;
    void gameReaderComplete(const std::string& data, const std::optional<platform::UserInfo>& result,
                            const std::optional<std::string>& link,
                            const std::optional<GameStoryTarget>& story) override;
    void gameReaderGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    void gameReaderGoodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) override;

    // GestureRecognizerDelegate: the reader's drag begins only upwards
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;

    // platform
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    /// The content cache's reports for the shown message, forwarded to the content view.
    void handleCacheEvent(const std::string& contentID, const std::optional<CacheEvent::Complete>& complete,
                          const std::optional<CacheEvent::Failure>& failure);

    struct Token {
    private:
        Token() = default;
        friend class IAMReader;
    };
    explicit IAMReader(Token) {}
    ~IAMReader() override;

private:
    std::weak_ptr<IAMReader> weakSelf();
    void presentReader(BoolCompletion completion, bool startCaching);
    void messagePresented(BoolCompletion completion, bool startCaching);
    void runPendingDismissals();
    void prepareCovering(const std::shared_ptr<platform::ViewController>& controller,
                         platform::ModalTransitionStyle transitionStyle);
    void presentStoryReader(const std::shared_ptr<Reader>& reader);
    void coverAgainIfStillOver(const std::shared_ptr<platform::ViewController>& sheet);
    /// A game reader for `game`, or nullptr when none can be made.
    std::shared_ptr<platform::ViewController> makeGameReader(const GameOpening& game,
                                                             std::optional<platform::UserInfo> notificationInfo);
    void startContentCaching();
    void tearDown();
    void finishClosing();
    void tellOwnerClosed();

    std::weak_ptr<IAMReaderDeleagate> delegate_;
    std::shared_ptr<IAMessage> message_;
    std::shared_ptr<IAMContentView> contentView_;
    std::shared_ptr<platform::View> closeControl_;
    std::shared_ptr<IAMTransitionDelegate> presentDelegate_;
    std::shared_ptr<platform::PanGestureRecognizer> pan_;
    std::optional<platform::Point> currentPositionTouched_;
    std::uint64_t drag_ = 0;  // drags begun
    std::weak_ptr<IAMContentPreloader> preloader_;
    std::shared_ptr<IAMFullScreenContentTransitionDelegate> presentContentDelegate_;
    std::shared_ptr<platform::ViewController> presentedController_;
    std::shared_ptr<Reader> storyReader_;
    std::shared_ptr<platform::ViewController> gameReader_;
    /// A story the game over the message asked for at its end: opened once the game has gone.
    std::optional<std::pair<std::int64_t, std::int64_t>> storyAfterGame_;
    /// Story requests sent; only the newest one's answer opens a reader.
    std::uint64_t storyRequests_ = 0;
    bool presenting_ = false;
    std::vector<std::function<void()>> pendingDismissals_;
    bool presented_ = false;
    bool tornDown_ = false;
    std::uint64_t assetsObserver_ = 0;
    bool closed_ = false;
    bool showEventSent_ = false;
    /// Its page asked to close it while something covered it or it was moving: it closes once
    /// it is uncovered and at rest.
    bool closeWhenAtRest_ = false;
    void closeWhenAtRest();
    /// A close the host asked for (`dismissForAPI`): the callers waiting for it while it runs,
    /// and the steps it took.
    std::shared_ptr<std::vector<std::function<void()>>> apiCloseWaiters_;
    int apiCloseAttempts_ = 0;
    void continueAPIClose();
    void finishAPIClose();
    static void runAPICloseWaiters(const std::shared_ptr<std::vector<std::function<void()>>>& waiters);
    static void retryAfterTransition(std::initializer_list<std::shared_ptr<platform::ViewController>> involved,
                                     std::function<void()> retry);
    platform::Size contentSize() const;
};

} // namespace kestrevane
