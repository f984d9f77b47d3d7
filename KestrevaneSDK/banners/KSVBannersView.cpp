/*
 * Fills a carousel with the banners of one place, tells the host how high it must be, and keeps
 * pages playing only while they can be seen. create() and refresh() lead to handle() on success
 * and to report() on failure; report() calls the host at once or parks the update until
 * layoutSubviews() finds a width. A counter ties each asynchronous answer to the call that asked
 * for it. Apart from loading, a display link and two application notifications drive pauseSweep()
 * and resumeSweep(), which run scripts in the visible cells' pages. The host's pause flag blocks
 * resuming only.
 */
#include "KestrevaneSDK/banners/KSVBannersView.h"

#include <algorithm>

#include "KestrevaneSDK/banners/InfiniteCenteredLayout.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerCell.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/banners/KSVBannersCollectionView.h"
#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/banners/KSVBannersService.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"

namespace kestrevane {

namespace {

constexpr double kVisibilityThreshold = 0.01;
constexpr int kVisibilityPollsPerSecond = 2;

void pinBannersCollection(const std::shared_ptr<platform::View>& view, const std::shared_ptr<platform::View>& inside) {
    platform::LayoutConstraint::activate({
        view->topAnchor().constraintEqualTo(inside->topAnchor()),
        view->leadingAnchor().constraintEqualTo(inside->leadingAnchor()),
        view->trailingAnchor().constraintEqualTo(inside->trailingAnchor()),
        view->bottomAnchor().constraintEqualTo(inside->bottomAnchor()),
    });
}

} // namespace

// Leaves bannersCollection_ null: building it needs shared_from_this(), which works only once a
// shared_ptr owns the object, so the static create() does that afterwards.
KSVBannersView::KSVBannersView(Token, const std::string& placeID, const KSVBannersAppearance& appearance,
                               const platform::Rect& frame)
    : platform::View(frame), appearance_(appearance), placeID_(placeID),
      layout_(std::make_shared<InfiniteCenteredLayout>()) {}

std::shared_ptr<KSVBannersView> KSVBannersView::create(const std::string& placeID,
                                                       const KSVBannersAppearance& appearance,
                                                       const platform::Rect& frame) {
    // make_shared needs a public constructor; the Token argument, which only this class can make,
    // still keeps construction in this function.
    auto view = std::make_shared<KSVBannersView>(Token{}, placeID, appearance, frame);
    view->buildCollection();
    // The notification center stores these handlers, so they hold the view weakly; a strong
    // pointer would keep it alive and its destructor, which removes them, would never run.
    auto weak = view->weakSelf();
    auto& center = platform::NotificationCenter::defaultCenter();
    view->observers_.push_back(center.addObserver(platform::Application::willResignActiveNotification,
                                                  [weak](const platform::Notification&) {
                                                      if (auto strong = weak.lock()) strong->enterBackground();
                                                  }));
    view->observers_.push_back(center.addObserver(platform::Application::didBecomeActiveNotification,
                                                  [weak](const platform::Notification&) {
                                                      if (auto strong = weak.lock()) strong->enterForeground();
                                                  }));
    return view;
}

KSVBannersView::~KSVBannersView() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The link sits on the main run loop, so it is stopped explicitly and not merely released.
    if (visibilityDisplayLink_) visibilityDisplayLink_->invalidate();
    // bannersCollection() hands out shared ownership, so the collection can outlive this view;
    // clearing its callbacks keeps it from calling the host after that.
    if (bannersCollection_) {
        bannersCollection_->action = nullptr;
        bannersCollection_->didScroll = nullptr;
    }
}

// Gives an empty pointer when no shared_ptr owns the view yet, so it is of no use inside the
// constructor.
std::weak_ptr<KSVBannersView> KSVBannersView::weakSelf() {
    return std::static_pointer_cast<KSVBannersView>(weak_from_this().lock());
}

// Serves both the first build and refresh(). The stored callbacks are copied into the new
// collection, so a host sets them once, while the same layout_ object passes from the old
// collection to the new one.
void KSVBannersView::buildCollection() {
    bannersCollection_ = KSVBannersCollectionView::create(layout_);
    // The four edge constraints set at the end decide the frame; constraints derived from the
    // autoresizing mask would compete with them.
    bannersCollection_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bannersCollection_->setBackgroundColor(platform::Color::clear());
    bannersCollection_->action = onActionWith_;
    bannersCollection_->didScroll = bannersDidScroll_;
    addSubview(bannersCollection_);
    pinBannersCollection(bannersCollection_, std::static_pointer_cast<platform::View>(shared_from_this()));
}

// The member keeps the callback for the next buildCollection(); the collection gets its own copy
// for now.
void KSVBannersView::setOnActionWith(std::function<void(const std::string&)> callback) {
    onActionWith_ = std::move(callback);
    if (bannersCollection_) bannersCollection_->action = onActionWith_;
}

void KSVBannersView::setBannersDidScroll(std::function<void(int)> callback) {
    bannersDidScroll_ = std::move(callback);
    if (bannersCollection_) bannersCollection_->didScroll = bannersDidScroll_;
}

// ---- loading ------------------------------------------------------------------------------------

bool KSVBannersView::isValidSettings() {
    ConfigurationCheck check;
    check.settingsPhrase = "create BannersView";
    check.anonymousPhrase = "display the list of banners.";
    check.deviceID = true;
    check.userIDSize = true;
    auto settings = NetworkService::shared().settings();
    check.tagsToSend = settings ? settings->tags() : std::vector<std::string>{};
    check.kind = FailureKind::bannersFailure;
    check.notification = NotificationNames::KSVBannersFailure;
    // An empty optional means the check passed. On a message the callers return before they touch
    // loads_ or the carousel, so a load already under way stays valid.
    auto message = check.run();
    if (!message) return true;
    logMessage(KSVLogLevel::initializ, *message, "isValidSettings()", __LINE__);
    return false;
}

void KSVBannersView::create() {
    if (!isValidSettings()) return;
    // Counted before the preloaded branch as well, so filling from a preloaded place also
    // supersedes a request still under way.
    ++loads_;
    layout_->appearance = appearance_;
    const std::string id = placeID_.value_or("");
    // This path is synchronous: if the collection already has a width, bannersDidUpdated runs
    // before create() returns. A preloaded place without banners counts too and is reported as no
    // content, without a request.
    if (auto place = KSVBannersManager::shared().place(id)) {
        handle(place->banners);
        return;
    }
    loadPlace(id);
}

// Asks the backend for the place; its banners fill the carousel, a failure is reported to the
// host (update, failure event, "NetworkFailure").
void KSVBannersView::loadPlace(const std::string& id) {
    StoryAssetsManager::shared().checkingAssets();
    auto weak = weakSelf();
    // The counter is captured by value: create() makes it 1 and its request keeps 1; a refresh()
    // before the answer makes it 2, so the first answer no longer matches. Callers must raise
    // loads_ before they come here, because an offline answer arrives before this call returns.
    KSVBannersService().loadPlace(id, [weak, load = loads_](KSVBannersService::PlaceResult result) {
        auto view = weak.lock();
        // A later create() or refresh() has taken the carousel over.
        if (!view || view->loads_ != load) return;
        if (result.isSuccess()) {
            view->handle(result.value().banners);
            return;
        }
        // No ratio, unlike the 0.0 of an empty place, makes heightFor() use the fallback ratio, so
        // a failed load still gets a height.
        view->report(Update{false, 0, std::nullopt});
        const std::string message = KSVBannersManager::localizedDescription(result.error());
        // The event is queued, so the host gets it after the report above and the notification
        // below, even when the service answers synchronously.
        platform::MainQueue::shared().async([message] { sendFailureEvent(message, FailureKind::networkFailure); });
        platform::NotificationCenter::defaultCenter().post(NotificationNames::NetworkFailure, {{"message", message}});
    });
}

void KSVBannersView::refresh() {
    if (!isValidSettings()) return;
    ++loads_;
    if (bannersCollection_) {
        // The old collection may still be held elsewhere, so it is silenced and detached before
        // buildCollection() replaces the pointer.
        bannersCollection_->resetTracking();
        bannersCollection_->action = nullptr;
        bannersCollection_->didScroll = nullptr;
        bannersCollection_->removeFromSuperview();
    }
    buildCollection();
    layout_->appearance = appearance_;
    const std::string id = placeID_.value_or("");
    loadPlace(id);
}

// The count and the ratios come from the banners the collection kept: each shown banner counts
// with the ratio it is laid out with.
void KSVBannersView::handle(const std::vector<std::shared_ptr<KSVBanner>>& banners) {
    bannersCollection_->setBanners(banners);
    const auto& shown = bannersCollection_->banners();
    // The 0.0 stands only when nothing is shown, and heightFor() turns it into height 0.
    Update update{!shown.empty(), static_cast<int>(shown.size()), 0.0};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const double ratio =
            shown[i]->appearance ? shown[i]->appearance->ratio : InfiniteCenteredLayout::ratioWithoutBanners;
        // The first banner must replace the initial 0.0, which would otherwise stay the minimum.
        // Ratios 2.0, 3.2 and 1.5 give 2.0, 2.0 and then 1.5.
        if (i == 0 || ratio < *update.minRatio) update.minRatio = ratio;
    }
    // The id is copied, so the event goes out even if the view is gone by then. The handler is
    // looked up at delivery, and the event can precede bannersDidUpdated when the report waits for
    // a width.
    auto id = placeID_;
    platform::MainQueue::shared().async([id] {
        if (auto handler = Kestrevane::shared().ksvBannerEvent)
            handler(KSVEvent::KSVBanner{KSVEvent::KSVBanner::BannersLoaded{id}});
    });
    report(update);
}

// The smallest ratio belongs to the tallest banner, so the others fit in the height too. Width
// 390, side inset 16 and spacing 8 leave 390 - 32 - 8 = 350: a smallest ratio of 2 gives 175, a
// failed load 350 / 3.2 = 109.375. A ratio of zero or less returns 0 and so is never divided by.
double KSVBannersView::heightFor(const Update& update) const {
    const double width = bannersCollection_->bounds().size.width - 2 * appearance_.sideInset - appearance_.interItemSpacing;
    if (!update.minRatio) return width / InfiniteCenteredLayout::ratioWithoutBanners;
    if (*update.minRatio <= 0) return 0;
    return width / *update.minRatio;
}

void KSVBannersView::report(const Update& update) {
    // Written as a negation so that a NaN width also waits. There is one slot, so a newer update
    // replaces the parked one.
    if (!(bannersCollection_->bounds().size.width > 0)) {
        pendingBannersUpdate_ = update;
        hasPendingBannersUpdate_ = true;
        setNeedsLayout();
        return;
    }
    if (bannersDidUpdated) bannersDidUpdated(update.isContent, update.count, heightFor(update));
    lastReportedParams_ = update;
    hasLastReportedParams_ = true;
    lastReportedSize_ = bannersCollection_->bounds().size;
}

void KSVBannersView::layoutSubviews() {
    platform::View::layoutSubviews();
    if (!bannersCollection_) return;
    const auto size = bannersCollection_->bounds().size;
    if (hasPendingBannersUpdate_ && size.width > 0) {
        // Copied and its flag cleared before the host is called, so a layout pass the callback
        // sets off cannot deliver it twice.
        const Update update = pendingBannersUpdate_;
        hasPendingBannersUpdate_ = false;
        if (bannersDidUpdated) bannersDidUpdated(update.isContent, update.count, heightFor(update));
        lastReportedParams_ = update;
        hasLastReportedParams_ = true;
        lastReportedSize_ = size;
        return;
    }
    // Repeats the last update for the new size. The height depends on the width alone, so a host
    // that applies it causes at most a further report with the same height, and then the size
    // settles.
    if (hasLastReportedParams_ && !(size == lastReportedSize_)) {
        lastReportedSize_ = size;
        if (bannersDidUpdated)
            bannersDidUpdated(lastReportedParams_.isContent, lastReportedParams_.count, heightFor(lastReportedParams_));
    }
}

// ---- navigation, pause and resume ----------------------------------------------------------------

void KSVBannersView::showNext() {
    if (bannersCollection_ && layout_) layout_->scrollToNext(true);
}

void KSVBannersView::showPrevious() {
    if (bannersCollection_ && layout_) layout_->scrollToPrevious(true);
}

void KSVBannersView::showBannerWith(int index) {
    if (bannersCollection_) bannersCollection_->scrollToBanner(index);
}

void KSVBannersView::pause() {
    hostPaused_ = true;
    pauseSweep();
}

void KSVBannersView::resume() {
    // Cleared first, since resumeSweep() returns at once while it is set. Visibility is not tested
    // here; if the carousel is off screen in its window, the next poll pauses it again.
    hostPaused_ = false;
    resumeSweep();
}

// Only a page in state play gets the script, so callers may repeat the sweep on every poll.
void KSVBannersView::pauseSweep() {
    if (!bannersCollection_) return;
    for (const auto& visible : bannersCollection_->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<KSVBannerCell>(visible);
        if (!cell || !cell->isActive) continue;
        const auto& page = cell->bannerContentView();
        if (page && page->isActive && page->webView() && page->bannerState == BannerViewState::play)
            page->webView()->evaluateJavaScript(SlideScripts::pause());
    }
}

void KSVBannersView::resumeSweep() {
    if (!bannersCollection_ || hostPaused_) return;
    for (const auto& visible : bannersCollection_->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<KSVBannerCell>(visible);
        if (!cell || !cell->isActive) continue;
        const auto& page = cell->bannerContentView();
        if (page && page->webView() && page->bannerState == BannerViewState::pause)
            page->webView()->evaluateJavaScript(SlideScripts::resume());
    }
}

void KSVBannersView::enterBackground() { pauseSweep(); }

// Resumes without waiting for the next poll, up to half a second away. lastVisibilityState_ stays
// as it was, so that poll may sweep again, which reaches only pages still in state pause.
void KSVBannersView::enterForeground() {
    if (isVisibleOnScreen(1.0)) resumeSweep();
}

// ---- visibility ------------------------------------------------------------------------------------

void KSVBannersView::didMoveToWindow() {
    platform::View::didMoveToWindow();
    // Also runs when the view leaves or changes its window; dropping the old link first leaves at
    // most one polling.
    if (visibilityDisplayLink_) visibilityDisplayLink_->invalidate();
    visibilityDisplayLink_.reset();
    if (!window()) return;
    auto weak = weakSelf();
    // The view owns the link and the link owns this closure, so a strong capture would be a cycle.
    visibilityDisplayLink_ = platform::DisplayLink::create([weak](platform::DisplayLink&) {
        if (auto view = weak.lock()) view->checkVisibility();
    });
    visibilityDisplayLink_->setPreferredFramesPerSecond(kVisibilityPollsPerSecond);
    visibilityDisplayLink_->addToMainRunLoop();
}

bool KSVBannersView::isVisibleOnScreen(double minimumArea) const {
    auto host = window();
    if (!host || isHidden() || alpha() <= kVisibilityThreshold) return false;
    if (bounds().size.width <= 0 || bounds().size.height <= 0) return false;
    // All rectangles are compared in window coordinates. A 300 by 100 carousel whose top is at 800
    // in a window 844 high keeps 300 by 44, or 13200 square points.
    platform::Rect visible = convert(bounds(), host.get());
    for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
        if (ancestor->isHidden() || ancestor->alpha() <= kVisibilityThreshold) return false;
        // An ancestor that does not clip leaves the area as it is, since its children can draw
        // outside it; its hidden state and alpha count all the same.
        if (ancestor->clipsToBounds()) {
            visible = visible.intersection(ancestor->convert(ancestor->bounds(), host.get()));
            if (visible.isNull() || visible.isEmpty()) return false;
        }
    }
    visible = visible.intersection(host->bounds());
    if (visible.isNull()) return false;
    return visible.size.width * visible.size.height >= minimumArea;
}

// Every poll that finds the carousel off screen pauses what plays (a carousel that started off
// screen included); the first poll that finds it back resumes.
void KSVBannersView::checkVisibility() {
    const bool visible = isVisibleOnScreen(1.0) && platform::Application::shared().applicationState() ==
                                                        platform::ApplicationState::active;
    if (!visible) {
        lastVisibilityState_ = false;
        pauseSweep();
        return;
    }
    // visible is true here, so this asks whether the last poll saw the carousel too. The state is
    // recorded even while the host's pause blocks the sweep; nothing is lost, as resume() sweeps
    // by itself.
    if (visible == lastVisibilityState_) return;
    lastVisibilityState_ = true;
    resumeSweep();
}

} // namespace kestrevane
