// The page's construction, view tree, visibility, observed notifications, platform delegates
// and teardown.
#include "KestrevaneSDK/slide/CurrentStoryView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/PublicKeyPinning.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/LongPressGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/StackView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "KestrevaneSDK/slide/PageObservers.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/LayoutDirection.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

// Stands where the web view goes and carries the overlays over it; touches that reach no
// overlay fall through to the web view below.
class WebViewAreaView final : public platform::View {
public:
    using platform::View::View;
    std::shared_ptr<platform::View> hitTest(platform::Point point) override {
        auto hit = platform::View::hitTest(point);
        // The base search answers this view itself when no subview takes the point, and only that
        // answer becomes null. A hit on an overlay, or on anything inside one, is passed on
        // unchanged.
        return hit.get() == this ? nullptr : hit;
    }
};

// The shading under the timeline bars: its gradient layer keeps the view's width as the page
// is laid out (a page may be wider than the main screen, as in a window or on a pad), and its
// own height.
class TimersGradientView final : public platform::View {
public:
    using platform::View::View;
    void layoutSubviews() override {
        platform::View::layoutSubviews();
        for (const auto& sublayer : layer()->sublayers()) {
            // Only gradient layers are resized; any other sublayer keeps the frame it was given.
            if (!std::dynamic_pointer_cast<platform::GradientLayer>(sublayer)) continue;
            platform::Rect frame = sublayer->frame();
            // Only the width changes. The origin and height stay as setupTimeline() set them, so
            // the configured gradient height survives every layout pass.
            frame.size.width = bounds().width();
            sublayer->setFrame(frame);
        }
    }
};

} // namespace

const std::vector<std::string>& CurrentStoryView::scriptsHandlers() {
    // The list is built on the first call and never destroyed, so the returned reference stays
    // valid for the whole life of the process, even during static teardown.
    static const auto& names = *new std::vector<std::string>{
        "storyClick",         "storyLoaded",       "storyRenderReady",   "storyStarted",
        "storySetLocalData",  "storyGetLocalData", "storySendData",      "updateTimeline",
        "showSingleStory",    "storyShowSlide",    "storyShowNextSlide", "storyShowNext",
        "storyShowPrev",      "storyShowTextInput", "closeStory",        "writeToClipboard",
        "share",              "shareSlideScreenshotCb", "storyFreezeUI", "storyStatisticEvent",
        "openGameReader",     "openGame",          "emptySwipeUp",       "sendApiRequest",
        "verticalSwipeGesture", "vibrate",         "haptic",             "logHandler",
        "infoHandler",        "debugHandler",      "warnHandler",        "errorHandler",
    };
    return names;
}

std::shared_ptr<CurrentStoryView> CurrentStoryView::create(std::shared_ptr<Story> story, std::string feed,
                                                           std::optional<PanelSettings> panelSettings,
                                                           const platform::Rect& frame) {
    // The constructor is public for make_shared, but only this class can make the Token it asks
    // for. Observers are registered after make_shared returns, because weak_from_this() is still
    // empty while the constructor runs.
    auto page = std::make_shared<CurrentStoryView>(Token{}, std::move(story), std::move(feed),
                                                   std::move(panelSettings), frame);
    // What shows of a page whose views are not built yet.
    page->layer()->setCornerRadius(UIDevice::checkIsIpad() ? Kestrevane::shared().readerCornerRadius : 0);
    // Clips whatever is added later to the rounded corners; the corner radius alone would not cut
    // the subviews.
    page->layer()->setMasksToBounds(true);
    page->setBackgroundColor(platform::Color::black());
    page->registerObservers();
    return page;
}

// The host is the first member initialised and receives *this before the story, settings and feed
// exist, so it cannot use them during its own construction. The bottom height of 30 or 0 is a
// starting value that computeBottomHeight() may raise to 40.
CurrentStoryView::CurrentStoryView(Token, std::shared_ptr<Story> story, std::string feed,
                                   std::optional<PanelSettings> panelSettings, const platform::Rect& frame)
    : platform::View(frame), host_(std::make_unique<PageHost>(*this, KSVLogLevel::reader, true)),
      currentStory_(std::move(story)), panelSettings_(std::move(panelSettings)),
      feed_(std::move(feed)), bottomHeight_(UIDevice::computeFullscreenPhone() ? 30 : 0) {}

// Covers a page that is dropped without clearView(); after clearView() the token list is empty and
// the loop does nothing. The weak self is already expired here, so nothing called from this point
// may depend on strongSelf().
CurrentStoryView::~CurrentStoryView() {
    delegate_.reset();
    storyGameDelegate_.reset();
    if (failureTimer_) failureTimer_->invalidate();
    cancelSlideShowTiming();
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::weak_ptr<CurrentStoryView> CurrentStoryView::weakSelf() { return strongSelf(); }

std::shared_ptr<CurrentStoryView> CurrentStoryView::strongSelf() {
    // Null once the last owner is gone. The cast restores the page's own type from the pointer
    // kept by its base class.
    return std::static_pointer_cast<CurrentStoryView>(weak_from_this().lock());
}

double CurrentStoryView::now() const { return platform::Clock::shared().uptime(); }

// ---- construction ------------------------------------------------------------------------------

void CurrentStoryView::setupView() {
    if (viewsBuilt_) return;
    // Set before the building starts, so a step that leads back here finds the work already
    // claimed and does not build a second set of views.
    viewsBuilt_ = true;
    // The order matters. Everything hangs in the container, the bottom height is written into the
    // constraints made by createWebView(), and the overlays and button stacks are given the web
    // view's area.
    setupContainer();
    computeBottomHeight();
    createWebView();
    setupOverlays();
    setupTimeline(false);
    // Only the stacks are made here; setupPanel() decides which buttons go into them.
    auto [left, right] = CurrentStoryCreator::createButtonStacks(container_, webViewArea_);
    setupPanel(left, right);
    // Runs after all the views above exist, since the recursion reaches only the subviews already
    // in the tree.
    applySemanticContentAttributeRecursively(*this, sdkSemanticContentAttribute(*this));
    // The shared assets failed before the page was built: it shows what it would have shown then.
    if (assetsFailedBeforeViews_) showFailurePresentation(FailureCompletion::rebuildAndStop);
}

void CurrentStoryView::setupContainer() {
    container_ = platform::View::create();
    container_->setBackgroundColor(platform::Color::clear());
    container_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The flip applies to everything placed in the container, so the panels are laid out once for
    // left-to-right and appear mirrored for a right-to-left language.
    if (Kestrevane::shared().isRightToLeft())
        container_->setTransform(platform::AffineTransform::makeScale(-1.0, 1.0));
    // Added before the constraints are made, because the "|" in the formats below stands for the
    // superview.
    addSubview(container_);
    platform::LayoutConstraint::Views views{{"container", container_}};
    auto horizontal = platform::LayoutConstraint::constraints("H:|-(0)-[container]-(0)-|", {}, views);
    auto vertical = platform::LayoutConstraint::constraints("V:|-(0)-[container]-(0)-|", {}, views);
    horizontal.insert(horizontal.end(), vertical.begin(), vertical.end());
    platform::LayoutConstraint::activate(horizontal);
}

void CurrentStoryView::computeBottomHeight() {
    auto& entry = Kestrevane::shared();
    // The page's own settings win as a whole over the library-wide ones; the two are never merged.
    // setupPanel() makes the same choice and must stay in step, or the room kept free would not
    // match the buttons.
    auto settings = panelSettings_ ? panelSettings_ : entry.panelSettings;
    const auto& story = *currentStory_;
    if (settings) {
        // An anonymous user gets neither like nor favourite buttons, so only sharing can claim the
        // bar. With sharing off, a phone that started at 30 stays at 30; with sharing on for a
        // story that offers it, the height becomes 40.
        if (entry.isAnonymous) {
            if (settings->share && story.shareFN) bottomHeight_ = 40;
        } else if ((settings->like || settings->favorites || settings->share) &&
                   (story.favoriteFN || story.likeFN || story.shareFN)) {
            bottomHeight_ = 40;
        }
    }
    // The sound button does not depend on panel settings or on the user being known, so audio
    // alone is enough to need the bar.
    if (story.hasAudio) bottomHeight_ = 40;
}

// The place of the web view is laid out now, with the web view's own rule; the web view itself
// is made when the page first needs it and its layout document can be loaded.
void CurrentStoryView::createWebView() {
    webViewArea_ = std::make_shared<WebViewAreaView>(container_->bounds());
    webViewArea_->setTranslatesAutoresizingMaskIntoConstraints(false);
    webViewArea_->setBackgroundColor(platform::Color::clear());
    container_->addSubview(webViewArea_);
    platform::LayoutConstraint::Views views{{"webView", webViewArea_}};
    auto constraints = platform::LayoutConstraint::constraints("H:|-(0)-[webView]-(0)-|", {}, views);
    // The insets are written into the format as fixed numbers. With safe areas of 47 above and 34
    // below and a bar of 40, the area starts at 47 and ends 74 above the bottom. A later change of
    // bottomHeight_ does not move it; the views have to be built again.
    auto vertical = platform::LayoutConstraint::constraints(
        "V:|-(" + CurrentStoryCreator::formatNumber(UIDevice::topSafeArea()) + ")-[webView]-(" +
            CurrentStoryCreator::formatNumber(UIDevice::bottomSafeArea() + bottomHeight_) + ")-|",
        {}, views);
    constraints.insert(constraints.end(), vertical.begin(), vertical.end());
    platform::LayoutConstraint::activate(constraints);
}

void CurrentStoryView::setupOverlays() {
    PageOverlayStyle look;
    look.loadingBackground = platform::Color::black();
    look.tint = platform::Color::white();
    // The refresh handler is handed to the host, which the page owns. A strong capture there could
    // keep the page alive through its own member.
    auto weak = weakSelf();
    host_->installOverlays(webViewArea_, look, [weak](platform::Control& sender) {
        if (auto page = weak.lock()) page->refreshTouch(sender);
    });
    // A freshly built page has no slide yet, so it starts under the loading overlay; the empty
    // function means nothing has to run once it shows.
    showLoadingPresentation({});
}

// This only adds views and overwrites the members that held earlier ones. Before a second call,
// the previous gradient, close button and bars must be taken out of the container, or they would
// stay on screen beneath the new ones.
void CurrentStoryView::setupTimeline(bool showCloseButton) {
    auto& entry = Kestrevane::shared();
    const auto& story = *currentStory_;
    if (entry.timerGradientEnable) {
        gradient_ = std::make_shared<TimersGradientView>();
        gradient_->setTranslatesAutoresizingMaskIntoConstraints(false);
        gradient_->setContentMode(platform::ContentMode::scaleToFill);
        auto layer = platform::GradientLayer::create();
        const auto& look = entry.timerGradient;
        layer->colors = look.colors;
        layer->startPoint = look.startPoint;
        layer->endPoint = look.endPoint;
        layer->locations = look.locations;
        // The main screen's width is only a first value; TimersGradientView replaces it with the
        // view's real width at layout.
        layer->setFrame(platform::Rect{0, 0, platform::Screen::main().bounds().size.width, look.height});
        gradient_->layer()->insertSublayer(layer, 0);
        gradient_->setHidden(story.timelineHidden);
        container_->addSubview(gradient_);
    } else {
        // On a rebuild after the gradient was switched off, this drops the earlier view so that it
        // is not mistaken for a current one.
        gradient_.reset();
    }

    auto closeFactory = entry.closeReaderIconView;
    // The host may have set no icon factory, in which case the button is created with a null icon
    // view.
    closeButtonView_ = CustomIconButton::create(closeFactory ? closeFactory() : nullptr);
    closeButtonView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    closeButtonView_->setBackgroundColor(platform::Color::clear());
    auto weak = weakSelf();
    closeButtonView_->addTarget(
        this,
        [weak](platform::Control& sender) {
            if (auto page = weak.lock()) page->closeTouch(sender);
        },
        platform::ControlEvent::touchUpInside);
    // Hidden only when the story disables closing and the caller does not insist. The first build
    // passes false; a rebuild that must offer a way out passes true and shows the button
    // regardless of the story.
    closeButtonView_->setHidden(story.disableClose && !showCloseButton);
    container_->addSubview(closeButtonView_);

    auto count = story.cardsCount();
    // The 64-bit count is limited before it is narrowed to int, so a negative count gives 0 bars
    // and an oversized one gives maximumCount instead of a wrapped number.
    timersView_ = TimersView::create(static_cast<int>(std::clamp<std::int64_t>(count, 0, TimersView::maximumCount)));
    // Placed by the panel's constraints alone, as the close button and the gradient are.
    timersView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A single slide needs no progress row: a count of 1 gives alpha 0, a count of 2 gives 1. The
    // view still exists and takes part in the layout, and the story's own timelineHidden flag is
    // applied separately.
    timersView_->setAlpha(count > 1 ? 1 : 0);
    timersView_->setHidden(story.timelineHidden);
    container_->addSubview(timersView_);

    // The manager drives the bars and reports back through two closures: a state text that becomes
    // state_, and an expiry that goes to timelineExpired(). The number passed with the expiry is
    // not used.
    timelineManager_ = TimelineManager::create(
        timersView_,
        [weak](const std::string& text) {
            if (auto page = weak.lock()) page->state_ = fromRawStoryViewState(text).value_or(StoryViewState::stop);
        },
        [weak](int) {
            if (auto page = weak.lock()) page->timelineExpired();
        });
    // Comes last because the layout needs the gradient, close button and bars to be in the view
    // tree already.
    layoutTimelinePanel();
}

void CurrentStoryView::layoutTimelinePanel() {
    // The keys are the names by which the layout helper finds the views. "targetView" is the page
    // itself and not the container, so this may run only while the page is held by a shared
    // pointer.
    std::map<std::string, std::shared_ptr<platform::View>> views{
        {"timersView", timersView_}, {"closeButton", closeButtonView_}, {"targetView", strongSelf()}};
    if (Kestrevane::shared().timerGradientEnable && gradient_) views["gradient"] = gradient_;
    // A close button shown on a story that disables closing (a failed story can always be
    // closed) is laid out like any other.
    CurrentStoryCreator::layoutTopPanel(views, currentStory_->disableClose && closeButtonView_->isHidden());
}

std::shared_ptr<CustomIconButton> CurrentStoryView::makePanelButton(
    const std::function<std::shared_ptr<IconViewProtocol>()>& factory,
    void (CurrentStoryView::*touch)(platform::Control&)) {
    auto button = CustomIconButton::create(factory ? factory() : nullptr);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setBackgroundColor(platform::Color::clear());
    auto weak = weakSelf();
    button->addTarget(
        this,
        [weak, touch](platform::Control& sender) {
            // The handler is a member function pointer, so one builder serves every panel button.
            // The touch does nothing once the page is gone.
            if (auto page = weak.lock()) ((*page).*touch)(sender);
        },
        platform::ControlEvent::touchUpInside);
    // The 40 by 40 size equals the bottom height that computeBottomHeight() reserves when a panel
    // is shown; change the two together.
    platform::LayoutConstraint::activate(
        {button->widthAnchor().constraintEqualToConstant(40), button->heightAnchor().constraintEqualToConstant(40)});
    return button;
}

void CurrentStoryView::setupPanel(const std::shared_ptr<platform::StackView>& left,
                                  const std::shared_ptr<platform::StackView>& right) {
    auto& entry = Kestrevane::shared();
    auto settings = panelSettings_ ? panelSettings_ : entry.panelSettings;
    auto& story = *currentStory_;
    // Likes and favourites are left out for an anonymous user, while sharing below is still
    // offered. Each button needs both the setting and the story's own flag.
    if (settings && !entry.isAnonymous) {
        if (settings->like && story.likeFN) {
            likeButtonView_ = makePanelButton(entry.likeIconView, &CurrentStoryView::likeTouch);
            dislikeButtonView_ = makePanelButton(entry.dislikeIconView, &CurrentStoryView::likeTouch);
            // The like value is 1 for liked and -1 for disliked; with anything else, such as 0,
            // neither button is selected. Both buttons report to likeTouch, which receives the
            // touched one as its sender.
            likeButtonView_->setSelected(story.likes == 1);
            dislikeButtonView_->setSelected(story.likes == -1);
            left->addArrangedSubview(likeButtonView_);
            left->addArrangedSubview(dislikeButtonView_);
        }
        if (settings->favorites && story.favoriteFN) {
            favoriteButtonView_ = makePanelButton(entry.favoriteIconView, &CurrentStoryView::favoriteTouch);
            favoriteButtonView_->setSelected(story.favorite);
            left->addArrangedSubview(favoriteButtonView_);
        }
    }
    if (settings && settings->share && story.shareFN) {
        shareButtonView_ = makePanelButton(entry.shareIconView, &CurrentStoryView::shareTouch);
        right->addArrangedSubview(shareButtonView_);
    }
    if (story.hasAudio) {
        soundButtonView_ = makePanelButton(entry.soundIconView, &CurrentStoryView::soundTouch);
        // Selected means muted, not audible.
        soundButtonView_->setSelected(entry.muted());
        // Inserted at position 0 so that the sound button comes before the share button when both
        // are there.
        right->insertArrangedSubview(soundButtonView_, 0);
    }
}

void CurrentStoryView::registerObservers() {
    // The tokens are kept for clearView() or the destructor. releaseDisplay() leaves them in
    // place, so these handlers also run on a page without views and must check each view before
    // using it.
    observers_ = observeNotifications<CurrentStoryView>(
        *this, {{NotificationNames::storyUpdate, &CurrentStoryView::updateStoryWithNotification},
                {NotificationNames::soundUpdate, &CurrentStoryView::updateSoundWithNotification},
                {platform::Application::willResignActiveNotification, &CurrentStoryView::enterBackground},
                {platform::Application::didBecomeActiveNotification, &CurrentStoryView::enterForeground}});
}

// ---- visibility ----------------------------------------------------------------------------------

void CurrentStoryView::setIsVisible(bool visible) {
    isVisible_ = visible;
    // Showing or hiding the page starts a new showing, so the current slide may be reported to the
    // host again.
    slideShowReported_ = false;
    const auto& story = *currentStory_;
    if (!visible) {
        showing_ = true;
        // A hidden slide can no longer answer a screenshot request, so the pending share is ended
        // here and the share button becomes usable again.
        if (screenshotSharePending_) shareSlideScreenshotFinished();
        // The bars may not exist, since a page can be hidden before its views were ever built.
        if (timersView_) timersView_->setProgress(static_cast<int>(cardIndex_), 0.0);
        stopSlide(true);
        stopFailureTimer();
        stopTimers();
        return;
    }
    // A page being shown needs its web view, however the reader got here.
    prepareForDisplay();
    startSlideShowTiming();
    needPushRead_ = true;
    // The page observes this notification too and finds its own id in it. That refreshes its
    // favourite state; with no "like" entry, its like state stays as it was.
    platform::UserInfo info{{"id", story.serverID()}};
    if (auto reader = delegate_.lock()) info["reader"] = reader;
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, info);
    LocalDataManager::shared().markOpened(story.serverID());
    // A silent reopen continues an earlier showing, so it counts neither an impression nor an
    // "open" event. Readers of another story type are not counted here either.
    if (!silentReopen_ && storyType_ == StoryType::story) {
        StatisticService::shared().addImpression(story.serverID(), nullptr, whence_);
        StatisticManager::shared().addEvent("open", {{"i", story.serverID()}, {"w", whence_}, {"f", feedIDText()}},
                                            false);
    }
    if (slideLoaded_) {
        bool inWindow = window() != nullptr;
        // A loaded first slide on a page outside a window is pushed again, and any loaded slide
        // inside a window is simply started. A later slide outside a window gets neither call
        // here.
        if (cardIndex_ == 0 && !inWindow) {
            showCard(0);
        } else if (inWindow) {
            startSlide();
        }
        // The counters restart at zero for a real opening, while a silent reopen keeps the time
        // already counted.
        if (!silentReopen_) {
            setStoryTime(0);
            setSlideTime(0);
        }
        setNeedTimer(true);
    } else {
        // Nothing is loaded yet, so the page gets failureDelay, 30 seconds, to produce a slide;
        // slideDidLoad() stops the timer.
        startFailureTimer();
    }
    startTimers();
}

// ---- descriptions for the host ----------------------------------------------------------------------

platform::UserInfo CurrentStoryView::storyDictionary(const StoryDictionaryFields& fields) const {
    const auto& story = *currentStory_;
    platform::UserInfo info{
        {"id", story.serverID()},
        {"title", story.statTitle},
        {"tags", story.tags},
        {"slidesCount", static_cast<int>(story.cardsCount())},
        {"source", rawValue(readerSource_)},
        {"feed", feed_},
    };
    // Stored as int, like "slidesCount", although the member is 64 bits wide. Typed reads of these
    // dictionaries have to ask for the same type.
    if (fields.index) info["index"] = static_cast<int>(cardIndex_);
    if (fields.payload) info["payload"] = story.slide(cardIndex_);
    if (fields.action) info["action"] = rawValue(Kestrevane::shared().showAction);
    if (fields.value) info["value"] = *fields.value;
    // Tests the type of the story itself, not storyType_, which the reader sets on the page.
    if (story.type() == StoryType::storyUGC) info["ugcPayload"] = story.ugcPayload;
    return info;
}

// ---- notifications -------------------------------------------------------------------------------

void CurrentStoryView::updateStoryWithNotification(const platform::Notification& notification) {
    auto id = platform::userInfoValue<std::string>(notification.userInfo, "id");
    auto& story = *currentStory_;
    // A notification without an id, or with another story's id, is ignored; every page hears every
    // story's updates.
    if (!id || *id != story.serverID()) return;
    // The favourite state is looked up in the cached favourites and not read from the
    // notification, so a story missing from that list ends up as not favourite.
    bool favorite = false;
    for (const auto& item : CacheManager::shared().simpleFavorites.wrappedValue()) {
        if (item.serverID == story.serverID()) {
            favorite = true;
            break;
        }
    }
    story.favorite = favorite;
    if (favoriteButtonView_) favoriteButtonView_->setSelected(favorite);
    // The value is held by type, so a poster's plain int is not found by the 64-bit read. The
    // second lookup catches it and widens it.
    std::optional<std::int64_t> like = platform::userInfoValue<std::int64_t>(notification.userInfo, "like");
    if (!like) {
        if (auto small = platform::userInfoValue<int>(notification.userInfo, "like")) like = *small;
    }
    // Without a value the likes stay as they are. A value of 0 is different: it is stored and
    // deselects both buttons.
    if (like) {
        story.likes = *like;
        if (likeButtonView_) likeButtonView_->setSelected(*like == 1);
        if (dislikeButtonView_) dislikeButtonView_->setSelected(*like == -1);
    }
}

void CurrentStoryView::enterForeground(const platform::Notification&) { resumeStory(); }

// ---- the page host's reports ---------------------------------------------------------------------

void CurrentStoryView::pageDidFinishLoading(platform::WebView& webView) {
    // For a story without slides the test is 0 < 0, so no script is sent to the document.
    if (cardIndex_ < currentStory_->cardsCount())
        webView.evaluateJavaScript(SlideScripts::documentDirection(Kestrevane::shared().isRightToLeft()));
}

void CurrentStoryView::pageDidActivateLink(const std::string& link) {
    // A link that may not be opened ends here; the function name and line number only label the
    // record of the refusal.
    if (!isOpenableLink(link, "webView(_:decidePolicyFor:decisionHandler:)", __LINE__)) return;
    if (auto reader = delegate_.lock()) reader->openLink(link, ActionType::button);
}

// The pointer does not own the story and is good only while the page holds it. It is null for a
// page without a story.
const ContentProtocol* CurrentStoryView::pageContent() const { return currentStory_.get(); }

// ---- gestures ------------------------------------------------------------------------------------

bool CurrentStoryView::shouldRecognizeSimultaneously(platform::GestureRecognizer&, platform::GestureRecognizer&) {
    // Lets the page's long press work beside the web view's own gesture recognisers instead of one
    // blocking the other.
    return true;
}

void CurrentStoryView::webLongTap(platform::GestureRecognizer& recognizer) {
    if (!webView()) return;
    // Holding a finger down pauses the slide and lifting it resumes. Only the document is told;
    // the page's own state is not touched here.
    if (recognizer.state() == platform::GestureState::began) evaluate(SlideScripts::pause());
    else if (recognizer.state() == platform::GestureState::ended) evaluate(SlideScripts::resume());
}

void CurrentStoryView::closeTouch(platform::Control&) {
    // Stopped first, so the failure overlay cannot appear while the reader is closing.
    stopFailureTimer();
    if (auto reader = delegate_.lock()) reader->closeWithButton("click");
}

// ---- release and teardown ------------------------------------------------------------------------

void CurrentStoryView::releaseDisplay() {
    // Hiding comes first, while the web view and bars still exist, because it stops the slide by
    // script and resets its bar.
    if (isVisible_) setIsVisible(false);
    // Hiding already settles this for a visible page; the check is for a page that was not visible
    // but still had a share pending.
    if (screenshotSharePending_) shareSlideScreenshotFinished();
    cancelSlideShowTiming();
    stopFailureTimer();
    stopTimers();
    // Cleared so that the next prepareForDisplay() counts as a new request and makes a web view
    // again.
    displayPrepared_ = false;
    assetsFailedBeforeViews_ = false;
    if (auto web = webView()) web->removeFromSuperview();
    // Must come before the host releases the web view and before the gesture is reset, since
    // removing the recogniser needs both of them.
    detachWebView();
    host_->releaseWebView();
    longPressGesture_.reset();
    forgetDocument();
    // A page may have been asked for its web view or released without ever building views.
    // Everything above applies to it, everything below does not.
    if (!viewsBuilt_) return;
    // The manager is stopped while its bars are still there, then let go with the other views
    // below.
    if (timelineManager_) timelineManager_->update(TimelineData{static_cast<int>(cardIndex_), 0, 0, TimelineAction::stop});
    // The overlays stop following their views (and hand back a host's loading view).
    host_->removeOverlays();
    if (bufferingIndicatior_) bufferingIndicatior_->removeFromSuperview();
    if (container_) container_->removeFromSuperview();
    timelineManager_.reset();
    likeButtonView_.reset();
    dislikeButtonView_.reset();
    favoriteButtonView_.reset();
    shareButtonView_.reset();
    soundButtonView_.reset();
    container_.reset();
    gradient_.reset();
    closeButtonView_.reset();
    timersView_.reset();
    bufferingIndicatior_.reset();
    webViewArea_.reset();
    // Returns to the constructor's value. computeBottomHeight() only ever sets 40 and never lowers
    // it, so an old 40 would otherwise outlive a change of settings.
    bottomHeight_ = UIDevice::computeFullscreenPhone() ? 30 : 0;
    viewsBuilt_ = false;
}


void CurrentStoryView::detachWebView() {
    // Does nothing before the web view or the gesture exists, so both release paths may call this
    // at any time. The host then undoes its own connections.
    if (auto web = webView(); web && longPressGesture_) web->removeGestureRecognizer(longPressGesture_);
    host_->detachWebView();
}

// Nothing of the document counts as loaded any more: the next one loads afresh and shows the
// slide the page was left on.
void CurrentStoryView::forgetDocument() {
    layoutLoading_ = false;
    layoutLoaded_ = false;
    slideLoading_ = false;
    slideLoaded_ = false;
    swipeHappened_ = false;
    state_ = StoryViewState::stop;
    // For example, a page left on slide 3 gets start index 3 and does not begin again at 0.
    startIndex_ = cardIndex_;
}

void CurrentStoryView::clearView() {
    // The delegates go first, so nothing the later steps set off can reach the reader or the game
    // opener through this page.
    delegate_.reset();
    storyGameDelegate_.reset();
    // Sent before the web view is detached and released, because scripts go nowhere without one.
    evaluate(SlideScripts::stop(false));
    detachWebView();
    host_->releaseWebView();
    // Nothing may fire for a page that is being dropped, and nothing it started stays open.
    cancelSlideShowTiming();
    stopFailureTimer();
    stopTimers();
    // Unlike releaseDisplay(), this leaves the built views in place to be destroyed with the page;
    // only their timeline is stopped.
    if (timelineManager_) timelineManager_->update(TimelineData{static_cast<int>(cardIndex_), 0, 0, TimelineAction::stop});
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Emptied so that the destructor does not remove the same tokens a second time.
    observers_.clear();
}

} // namespace kestrevane
