#include "KestrevaneSDK/messages/IAMReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/messages/IAMContentCreator.h"
#include "KestrevaneSDK/messages/IAMContentPreloader.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/models/ContentRatio.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/LayoutAttribute.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/LayoutDirection.h"
#include "KestrevaneSDK/util/UIApplication.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

constexpr double kReaderDefaultRatio = 0.8;
// How soon a close that waits for the message to be at rest is tried again.
constexpr double kCloseRetryDelay = 0.1;
// Steps of a close the host asked for before the reader gives up on the platform letting it
// go (each step waits for a transition to end, or for the retry delay).
constexpr int kAPICloseAttempts = 100;

// The reader's observer of the shared assets.
struct IAMAssetsForwarder {
    std::weak_ptr<IAMReader> reader;

    void operator()(StoryAssetsState state) const {
        platform::MainQueue::shared().async([reader = reader, state] {
            auto strong = reader.lock();
            // Held here: a failure can end an off-screen render, whose clean-up lets go of
            // the reader's content view while it is still handling the state.
            auto view = strong ? strong->contentView() : nullptr;
            if (view) view->assetsManagerUpdate(state);
        });
    }
};

double readerRatio(const IAMessage& message) {
    if (!message.appearance || !message.appearance->ratio) return kReaderDefaultRatio;
    const double ratio = *message.appearance->ratio;
    return isSoundContentRatio(ratio) ? ratio : kReaderDefaultRatio;
}

void sendReaderEvent(KSVEvent::IAMessage::Value value) {
    platform::MainQueue::shared().async([value = std::move(value)] {
        Kestrevane::shared().inAppMessagesEvent(KSVEvent::IAMessage{value});
    });
}

} // namespace

std::shared_ptr<IAMReader> IAMReader::create() { return std::make_shared<IAMReader>(Token{}); }

std::weak_ptr<IAMReader> IAMReader::weakSelf() {
    return std::static_pointer_cast<IAMReader>(weak_from_this().lock());
}

// ---- show ----------------------------------------------------------------------------------------

void IAMReader::show(std::shared_ptr<IAMessage> message, BoolCompletion completion) {
    if (!message || tornDown_) {
        if (completion) completion(false);
        return;
    }
    message_ = std::move(message);
    auto root = view();
    auto self = std::static_pointer_cast<IAMReader>(shared_from_this());
    contentView_ = IAMContentCreator::makeContentView(root, message_, platform::Rect(platform::Point{}, contentSize()));
    contentView_->setDelegate(self);
    pan_ = std::make_shared<platform::PanGestureRecognizer>([weak = weakSelf()](platform::GestureRecognizer& recognizer) {
        if (auto reader = weak.lock()) reader->panGestureAction(static_cast<platform::PanGestureRecognizer&>(recognizer));
    });
    pan_->setDelegate(self);
    root->addGestureRecognizer(pan_);

    if (!message_->disableClose) {
        const auto& appearance = message_->appearance;
        if (message_->presentType == IAMPresentType::bottomSheet) {
            IAMCloseBar bar{4, 32, 4, "#D3D3D3"};
            if (appearance && appearance->closeBar) bar = *appearance->closeBar;
            closeControl_ = IAMContentCreator::makeSheetHandle(root, bar);
        } else if (!appearance || appearance->closePosition.value_or(IAMClosePosition::trailing) != IAMClosePosition::none) {
            const auto position =
                appearance ? appearance->closePosition.value_or(IAMClosePosition::trailing) : IAMClosePosition::trailing;
            auto weak = weakSelf();
            closeControl_ = IAMContentCreator::makeCloseButton(root, position, this, [weak](platform::Control&) {
                if (auto reader = weak.lock()) reader->closeTouch();
            });
        }
    }
    applySemanticContentAttributeRecursively(*root, sdkSemanticContentAttribute(*root));

    // A message whose content is all cached renders out of sight first, so that it comes on
    // screen drawn.
    if (message_->isReady() && contentView_) {
        auto preloader = IAMContentPreloader::create();
        preloader_ = preloader;
        preloader->preload(contentView_, self, message_, std::move(completion));
        return;
    }
    presentReader(std::move(completion), true);
}

void IAMReader::renderFinished(const Result<std::string, PreloadError>& result,
                               const std::shared_ptr<IAMessage>&, BoolCompletion completion) {
    // Closed while the page rendered (replaced by another message, closed by the host).
    if (tornDown_) {
        if (completion) completion(false);
        return;
    }
    if (result.isFailure()) {
        const std::string text = description(result.error());
        platform::MainQueue::shared().async([text] { sendFailureEvent(text, FailureKind::inAppMessageFailure); });
        clean();
        if (completion) completion(false);
        return;
    }
    // The message is cached already: no content caching on this road.
    presentReader(std::move(completion), false);
}

void IAMReader::messageLoaded(const Result<std::shared_ptr<IAMessage>, NetworkError>& result,
                              BoolCompletion completion) {
    if (result.isFailure()) {
        clean();
        if (completion) completion(false);
        return;
    }
    show(result.value(), std::move(completion));
}

void IAMReader::presentReader(BoolCompletion completion, bool startCaching) {
    auto finish = [this, &completion](bool shown) {
        if (!shown) clean();
        if (completion) completion(shown);
        runPendingDismissals();
    };
    auto top = topViewController();
    if (tornDown_ || !top || top->presentedViewController()) return finish(false);

    IAMPresentationValues values;
    values.type = message_->presentType;
    values.disableClose = message_->disableClose;
    values.ratio = readerRatio(*message_);
    if (const auto& appearance = message_->appearance) {
        values.backdropAlpha = appearance->backdrop.alpha;
        values.animation = appearance->animation.value_or(IAMAnimationType::zoom);
    }
    presentDelegate_ = IAMTransitionDelegate::make(values);
    setTransitioningDelegate(presentDelegate_);
    setModalPresentationStyle(platform::ModalPresentationStyle::custom);
    setModalPresentationCapturesStatusBarAppearance(true);

    auto weak = weakSelf();
    auto shared = std::make_shared<BoolCompletion>(std::move(completion));
    presenting_ = true;
    const bool accepted = top->present(shared_from_this(), true, [weak, shared, startCaching] {
        if (auto reader = weak.lock()) {
            reader->presenting_ = false;
            reader->messagePresented(std::move(*shared), startCaching);
            reader->runPendingDismissals();
        } else if (*shared) {
            (*shared)(false);
        }
    });
    if (!accepted) {
        presenting_ = false;
        clean();
        if (*shared) (*shared)(false);
        runPendingDismissals();
    }
}

void IAMReader::messagePresented(BoolCompletion completion, bool startCaching) {
    presented_ = true;
    if (startCaching) startContentCaching();
    if (contentView_) contentView_->messageOpened();
    if (completion) completion(true);
}

// Dismissals asked for while the reader was on its way on screen run once it has arrived (or
// could not).
void IAMReader::runPendingDismissals() {
    if (!presenting_ && closeWhenAtRest_) closeWhenAtRest();
    if (presenting_ || pendingDismissals_.empty()) return;
    auto waiting = std::exchange(pendingDismissals_, {});
    dismissForAPI([waiting = std::move(waiting)] {
        for (const auto& completion : waiting)
            if (completion) completion();
    });
}

void IAMReader::startContentCaching() {
    if (!message_ || tornDown_) return;
    auto& cache = CacheManager::shared();
    cache.prefabList = CacheManager::Contents{message_};
    auto weak = weakSelf();
    cache.startCaching(0, [weak](const std::string& contentID, std::optional<CacheEvent::Complete> complete,
                                 std::optional<CacheEvent::Failure> failure) {
        auto deliver = [weak, contentID, complete, failure] {
            if (auto reader = weak.lock()) reader->handleCacheEvent(contentID, complete, failure);
        };
        if (platform::MainQueue::isMainThread()) deliver();
        else platform::MainQueue::shared().async(deliver);
    });
}

void IAMReader::handleCacheEvent(const std::string& contentID, const std::optional<CacheEvent::Complete>& complete,
                                 const std::optional<CacheEvent::Failure>& failure) {
    auto view = contentView_;
    if (!view) return;
    if (complete) {
        if (auto stored = std::get_if<CacheEvent::ResourceStored>(&*complete)) {
            view->resourceCacheComplete(contentID, stored->resource);
        } else if (std::holds_alternative<CacheEvent::Content>(*complete)) {
            view->storyContentComplete(contentID);
        } else if (std::holds_alternative<CacheEvent::Start>(*complete)) {
            view->startCacheComplete(contentID);
        }
    }
    if (failure) {
        if (auto card = std::get_if<CacheEvent::Card>(&*failure)) view->cardCacheFailure(contentID, card->index);
        else view->storyCacheFailure(contentID);
    }
}

// ---- life cycle --------------------------------------------------------------------------------------

IAMReader::~IAMReader() {
    if (assetsObserver_ != 0) StoryAssetsManager::shared().removeStateObserver(assetsObserver_);
}

// The message's size on the main screen: a sheet as wide as the screen (420 points on a pad), a
// pop-up 32 points narrower, each as tall as its ratio makes it; a full-screen message the
// whole screen.
platform::Size IAMReader::contentSize() const {
    const auto screen = platform::Screen::main().bounds();
    const double W = screen.size.width;
    const double H = screen.size.height;
    const bool pad = UIDevice::isIpad();
    double width = W;
    double height = H;
    if (!message_) return {width, height};
    switch (message_->presentType) {
    case IAMPresentType::bottomSheet:
        width = pad ? 420 : W;
        height = width / readerRatio(*message_);
        break;
    case IAMPresentType::popUp:
        width = pad ? 420 : std::max(0.0, W - 32);
        height = width / readerRatio(*message_);
        break;
    case IAMPresentType::fullScreen:
        break;
    }
    return {width, height};
}

// The screen turned (a phone rotating, a desktop window resized): the message takes the height
// its size there asks for.
void IAMReader::viewWillLayoutSubviews() {
    platform::ViewController::viewWillLayoutSubviews();
    if (!contentView_ || !message_) return;
    const double height = contentSize().height;
    const std::shared_ptr<platform::View> holders[] = {contentView_, view()};
    for (const auto& holder : holders) {
        for (const auto& constraint : holder->constraints()) {
            if (constraint->firstItem() != contentView_ || constraint->secondItem() ||
                constraint->firstAttribute() != platform::LayoutAttribute::height)
                continue;
            if (constraint->constant() != height) constraint->setConstant(height);
        }
    }
}

void IAMReader::viewDidLoad() {
    auto& assets = StoryAssetsManager::shared();
    if (assetsObserver_ == 0) assetsObserver_ = assets.addStateObserver(IAMAssetsForwarder{weakSelf()});
    assets.checkingAssets();
}

void IAMReader::viewWillAppear(bool) {
    if (showEventSent_) return;
    if (auto callback = Kestrevane::shared().inAppMessageWillShow) callback();
}

void IAMReader::viewDidAppear(bool) {
    if (showEventSent_ || !message_) return;
    showEventSent_ = true;
    sendReaderEvent(KSVEvent::IAMessage::Show{message_->iamData()});
}

// Only a dismissal ends the message; a controller presented over it only covers it.
void IAMReader::viewDidDisappear(bool) {
    if (isBeingDismissed() || !presentingViewController()) finishClosing();
}

void IAMReader::finishClosing() {
    if (closed_) return;
    closed_ = true;
    // The owner may hold the last reference to this reader: it lives to the end of this call.
    auto keep = weak_from_this().lock();
    if (message_) sendReaderEvent(KSVEvent::IAMessage::Close{message_->iamData()});
    tearDown();
    tellOwnerClosed();
    if (auto callback = Kestrevane::shared().inAppMessageDidClose) callback();
}

// The owner is let go of before it hears of the close, as it may drop this reader then.
void IAMReader::tellOwnerClosed() {
    if (auto owner = std::exchange(delegate_, {}).lock()) owner->iamReaderDidClose(*this);
}

// The hooks this reader installed go; hooks others installed since stay.
void IAMReader::tearDown() {
    if (tornDown_) return;
    tornDown_ = true;
    // A page still rendering out of sight ends with the reader.
    if (auto preloader = preloader_.lock()) preloader->abandon();
    if (contentView_) {
        contentView_->tearDown();
        contentView_->removeFromSuperview();
        contentView_.reset();
    }
    auto& cache = CacheManager::shared();
    if (message_ && cache.prefabList && cache.prefabList->size() == 1 && cache.prefabList->front() == message_) {
        cache.event = nullptr;
        cache.taskQueue.clear();
    }
    StoryAssetsManager::shared().removeStateObserver(assetsObserver_);
    assetsObserver_ = 0;
    if (pan_) {
        if (auto view = pan_->view()) view->removeGestureRecognizer(pan_);
        pan_.reset();
    }
    currentPositionTouched_.reset();
}

void IAMReader::clean() {
    auto keep = weak_from_this().lock();
    tearDown();
    tellOwnerClosed();
}

// ---- closing -----------------------------------------------------------------------------------------

void IAMReader::closeTouch() { closeMessage(); }

// ---- the reader's drag -------------------------------------------------------------------------------

bool IAMReader::gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) {
    if (&recognizer != pan_.get()) return true;
    const auto travel = pan_->translation(static_cast<const platform::View*>(nullptr));
    return travel.y < 0 && -travel.y >= std::abs(travel.x);
}

void IAMReader::panGestureAction(platform::PanGestureRecognizer& recognizer) {
    auto content = contentView_;
    if (!content) return;
    switch (recognizer.state()) {
    case platform::GestureState::began:
        ++drag_;
        content->setUserInteractionEnabled(false);
        currentPositionTouched_ = recognizer.location(content);
        break;
    case platform::GestureState::ended: {
        currentPositionTouched_.reset();
        const bool upward = recognizer.translation(content).y < 0 &&
                            recognizer.velocity(content).y < IAMBottomSheetPresentationController::closingVelocity;
        if (!upward) {
            content->setUserInteractionEnabled(true);
            break;
        }
        content->handleSwipeUp();
        // Unless a new drag has begun meanwhile, which keeps the page's touches until it ends.
        platform::MainQueue::shared().asyncAfter(touchesBackAfterSwipe, [weak = weakSelf(), drag = drag_] {
            auto reader = weak.lock();
            if (reader && reader->drag_ == drag && reader->contentView_) reader->contentView_->setUserInteractionEnabled(true);
        });
        break;
    }
    case platform::GestureState::cancelled:
    case platform::GestureState::failed:
        currentPositionTouched_.reset();
        content->setUserInteractionEnabled(true);
        break;
    default:
        break;
    }
}

// A close asked for while what the message opened covers it (a story, a game, a host's
// screen), or while the message or what covers it is still moving, waits: a dismissal then
// would take away what covers it rather than the message, or be refused and lost. The message
// closes once it is uncovered and at rest.
void IAMReader::closeMessage() {
    if (tornDown_ || closed_) return;
    auto over = presentedViewController();
    if (presenting_ || over) {
        closeWhenAtRest_ = true;
        // What covered it is on its way out: it may be gone before it reports so.
        if (over && over->isBeingDismissed()) closeWhenAtRest();
        return;
    }
    closeWhenAtRest_ = false;
    auto weak = weakSelf();
    const bool started = dismiss(true, [weak] {
        if (auto reader = weak.lock()) reader->clean();
    });
    // Refused while a transition of its own runs (a swipe taking the sheet away): once it ended.
    if (!started && !isBeingDismissed()) {
        closeWhenAtRest_ = true;
        closeWhenAtRest();
    }
}

// Tries the close asked for again a moment later, until nothing covers or moves the message.
void IAMReader::closeWhenAtRest() {
    if (!closeWhenAtRest_ || tornDown_ || closed_) return;
    auto weak = weakSelf();
    platform::MainQueue::shared().asyncAfter(kCloseRetryDelay, [weak] {
        auto reader = weak.lock();
        if (!reader || !reader->closeWhenAtRest_) return;
        auto over = reader->presentedViewController();
        // Still covered by what it opened: it waits to be uncovered.
        if (over && !over->isBeingDismissed()) return;
        reader->closeMessage();
    });
}

void IAMReader::dismissForAPI(std::function<void()> completion) {
    // Still on its way on screen: the platform would refuse a dismissal now, and a reader
    // cleaned meanwhile would arrive on screen with nothing behind it.
    if (presenting_) {
        pendingDismissals_.push_back(std::move(completion));
        return;
    }
    // A close under way already: this one ends with it.
    if (apiCloseWaiters_) {
        apiCloseWaiters_->push_back(std::move(completion));
        return;
    }
    apiCloseWaiters_ = std::make_shared<std::vector<std::function<void()>>>();
    apiCloseWaiters_->push_back(std::move(completion));
    apiCloseAttempts_ = 0;
    continueAPIClose();
}

// One step of a close the host asked for. What covers the message (a story, a game, a host's
// screen) goes first: a dismissal of the message while covered would take away what covers it
// and leave the message on screen. Then the message goes, and every caller waiting hears once
// it has gone. A step the platform refuses (a transition under way) is tried again once the
// transition has ended.
void IAMReader::continueAPIClose() {
    auto weak = weakSelf();
    // A reader let go while a step waits (its owner drops it once it has closed) has gone: its
    // callers hear so then.
    auto waiters = apiCloseWaiters_;
    auto again = [weak, waiters] {
        if (auto reader = weak.lock()) reader->continueAPIClose();
        else runAPICloseWaiters(waiters);
    };
    if (!presented_ || closed_ || ++apiCloseAttempts_ > kAPICloseAttempts) return finishAPIClose();
    auto self = std::static_pointer_cast<platform::ViewController>(shared_from_this());
    if (auto over = presentedViewController()) {
        // A story reader leaves by its own close: it reports it, and what it covers goes too.
        if (over == storyReader_) {
            storyReader_->closeForAPI(again);
            return;
        }
        if (!over->dismiss(false, again)) retryAfterTransition({self, over}, again);
        return;
    }
    const bool started = dismiss(true, [weak, waiters] {
        if (auto reader = weak.lock()) reader->finishAPIClose();
        else runAPICloseWaiters(waiters);
    });
    if (!started) retryAfterTransition({self}, again);
}

void IAMReader::finishAPIClose() {
    auto keep = weak_from_this().lock();
    // Not presented (still rendering out of sight), or the platform never let it go: the
    // reader is torn down all the same, so that its caller goes on.
    clean();
    runAPICloseWaiters(std::exchange(apiCloseWaiters_, nullptr));
}

// Each caller waiting hears once, whichever road ends the close.
void IAMReader::runAPICloseWaiters(const std::shared_ptr<std::vector<std::function<void()>>>& waiters) {
    if (!waiters) return;
    for (const auto& completion : std::exchange(*waiters, {}))
        if (completion) completion();
}

// Runs `retry` on a later turn once the transition of one of `involved` has ended; when none
// shows one (the refusal had another cause), a moment later.
void IAMReader::retryAfterTransition(std::initializer_list<std::shared_ptr<platform::ViewController>> involved,
                                     std::function<void()> retry) {
    for (const auto& controller : involved) {
        auto coordinator = controller ? controller->transitionCoordinator() : nullptr;
        if (coordinator && coordinator->animateAlongsideTransition({}, [retry](platform::TransitionContext&) {
                platform::MainQueue::shared().async(retry);
            }))
            return;
    }
    platform::MainQueue::shared().asyncAfter(kCloseRetryDelay, std::move(retry));
}

void IAMReader::retryContent() {
    if (presented_) startContentCaching();
}

} // namespace kestrevane
