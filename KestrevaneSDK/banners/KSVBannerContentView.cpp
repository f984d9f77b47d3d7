#include "KestrevaneSDK/banners/KSVBannerContentView.h"

#include <utility>

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/banners/BannerScriptBridge.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannersCreator.h"
#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/PlaceholderProtocol.h"
#include "KestrevaneSDK/models/ContentPageFiles.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/network/PublicKeyPinning.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/LinearGradient.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

namespace {

void removeBannerGradients(platform::View& view) {
    auto layers = view.layer()->sublayers();
    for (const auto& layer : layers) {
        if (std::dynamic_pointer_cast<platform::GradientLayer>(layer)) layer->removeFromSuperlayer();
    }
}

} // namespace

std::string rawValue(BannerViewState state) {
    switch (state) {
    case BannerViewState::play: return "play";
    case BannerViewState::pause: return "pause";
    case BannerViewState::stop: return "stop";
    }
    return "stop";
}

std::optional<BannerViewState> fromRawBannerViewState(const std::string& raw) {
    if (raw == "play") return BannerViewState::play;
    if (raw == "pause") return BannerViewState::pause;
    if (raw == "stop") return BannerViewState::stop;
    return std::nullopt;
}

const std::vector<std::string>& KSVBannerContentView::scriptsHandlers() {
    static const auto& names = *new std::vector<std::string>{
        "storyLoaded",      "storyRenderReady", "storyStarted",        "updateTimeline", "storyShowNext",
        "storyShowPrev",    "storyClick",       "storySetLocalData",   "storyGetLocalData", "storySendData",
        "showSingleStory",  "closeStory",       "writeToClipboard",    "storyFreezeUI",  "storyStatisticEvent",
        "openGame",         "emptySwipeUp",     "sendApiRequest",      "vibrate",        "haptic",
        "logHandler",       "infoHandler",      "debugHandler",        "warnHandler",    "errorHandler",
    };
    return names;
}

KSVBannerContentView::KSVBannerContentView(Token, std::shared_ptr<KSVBanner> banner,
                                           std::shared_ptr<BannerCacheManager> manager, const platform::Rect& frame)
    : platform::View(frame), cacheManager(std::move(manager)), currentBanner_(std::move(banner)),
      iterationID_(platform::UUID().uuidString()) {}

std::shared_ptr<KSVBannerContentView> KSVBannerContentView::create(std::shared_ptr<KSVBanner> banner,
                                                                   std::shared_ptr<BannerCacheManager> cacheManager,
                                                                   const platform::Rect& frame) {
    auto view = std::make_shared<KSVBannerContentView>(Token{}, std::move(banner), std::move(cacheManager), frame);
    view->setup();
    return view;
}

KSVBannerContentView::~KSVBannerContentView() { releaseHandlers(); }

std::weak_ptr<KSVBannerContentView> KSVBannerContentView::weakSelf() {
    return std::static_pointer_cast<KSVBannerContentView>(weak_from_this().lock());
}

void KSVBannerContentView::setup() {
    applyBackground();
    createWebView();
    createPlaceholder();
    createRefreshPlaceholder();
    createTimelineManager();
    // Loaded once the overlays exist: a load that fails at once shows the refresh overlay.
    loadLayout("createWebView()");
}

bool KSVBannerContentView::isCurrent(const std::string& contentID) const {
    return currentBanner_ && currentBanner_->serverID() == contentID;
}

void KSVBannerContentView::evaluate(const std::string& script) {
    if (webView_) webView_->evaluateJavaScript(script);
}

// ---- background ---------------------------------------------------------------------------------

void KSVBannerContentView::layoutSubviews() {
    platform::View::layoutSubviews();
    applyBackground();
}

// The gradient is drawn afresh on every pass (an earlier one is replaced); a banner without
// one leaves none behind.
void KSVBannerContentView::applyBackground() {
    const auto& appearance = currentBanner_ ? currentBanner_->appearance : nullptr;
    if (!appearance) {
        removeBannerGradients(*this);
        setBackgroundColor(UIColor::colorWithRGBA("#FFFFFF"));
        return;
    }
    const KSVBackground& background = appearance->background;
    if (background.alpha == 0) {
        removeBannerGradients(*this);
        setBackgroundColor(platform::Color::clear());
        return;
    }
    if (background.solidColor) setBackgroundColor(UIColor::colorWithRGBA(*background.solidColor));
    if (background.linearGradient) {
        setBackgroundColor(platform::Color::clear());
        applyLinearGradient(*this, background.linearGradient->colorStepList, background.linearGradient->angle);
    } else {
        removeBannerGradients(*this);
    }
}

// ---- construction -------------------------------------------------------------------------------

void KSVBannerContentView::createWebView() {
    auto weak = weakSelf();
    auto vod = std::make_shared<VODAssetsSchemeHandler>();
    auto assets = std::make_shared<AssetsSchemeHandler>([weak] {
        if (auto view = weak.lock()) view->storyAssetFailure();
    });
    assetsSchemeHandler_ = assets;
    vodAssetsSchemeHandler_ = vod;
    auto self = std::static_pointer_cast<KSVBannerContentView>(shared_from_this());
    webView_ = KSVBannersCreator::makeWebView(self, self, scriptsHandlers(), assets, vod);
}

void KSVBannerContentView::createPlaceholder() {
    placeholder_ = CSPlaceholderView::initWithView(webView_);
    placeholder_->setBackgroundColor(platform::Color::clear());
    placeholder_->setTintColor(platform::Color::gray());
    showLoadingOverlay();
}

void KSVBannerContentView::createRefreshPlaceholder() {
    refreshPlaceholder_ = CSPlaceholderView::initWithView(webView_);
    refreshPlaceholder_->setBackgroundColor(platform::Color::clear());
    refreshPlaceholder_->setTintColor(platform::Color::gray());
    refreshButton_ = platform::Button::create(platform::ButtonType::custom);
    refreshButton_->setFrame(platform::Rect{0, 0, 80, 80});
    refreshButton_->setImage(Kestrevane::shared().refreshImage, platform::ControlState::normal);
    auto weak = weakSelf();
    refreshButton_->addTarget(
        this,
        [weak](platform::Control& sender) {
            if (auto view = weak.lock()) view->refreshTouch(sender);
        },
        platform::ControlEvent::touchUpInside);
}

void KSVBannerContentView::createTimelineManager() {
    auto weak = weakSelf();
    timelineManager_ = TimelineManager::create(
        nullptr,
        [weak](const std::string& state) {
            if (auto view = weak.lock()) view->bannerState = fromRawBannerViewState(state).value_or(BannerViewState::stop);
        },
        [weak](int) {
            if (auto view = weak.lock()) view->evaluate(SlideScripts::timerEnd());
        });
}

// ---- loading ------------------------------------------------------------------------------------

void KSVBannerContentView::loadLayout(const char* function, std::optional<StoryAssetsState> assets) {
    if (!currentBanner_ || !webView_) return;
    auto url = currentBanner_->htmlFileURL();
    if (!url || layoutLoaded_ || layoutLoading_) return;
    if (assets.value_or(StoryAssetsManager::shared().state()) != StoryAssetsState::complete) return;
    layoutLoading_ = true;
    // The page reads its own files only, not the rest of the cache folder.
    auto navigation = webView_->loadFileURL(*url, url->deletingLastPathComponent(), contentPageFiles(*currentBanner_));
    if (!navigation) return layoutLoadFailed(function, "the page file could not be loaded");
    layoutNavigation_ = navigation->identifier();
    logMessage(KSVLogLevel::banner, "LoadFileURL (id: " + currentBanner_->serverID() + ")", function, __LINE__);
}

void KSVBannerContentView::showFirstSlide(const char* function) {
    if (slideLoaded_ || !layoutLoaded_ || slideLoading_ || !webView_) return;
    if (currentBanner_->slides().empty()) return;
    slideLoading_ = true;
    slideLoaded_ = false;
    evaluate(SlideScripts::showSlide(currentBanner_->slides().front().html));
    logMessage(KSVLogLevel::banner, "ShowSlide (id: " + currentBanner_->serverID() + ")", function, __LINE__);
}

void KSVBannerContentView::showLoadingOverlay() {
    if (auto host = Kestrevane::shared().placeholderView) {
        if (auto view = std::dynamic_pointer_cast<platform::View>(host)) {
            placeholder_->showView(view, false, {});
            host->start();
            return;
        }
    }
    placeholder_->showActivityIndicatorAnimated(false, {});
}

void KSVBannerContentView::dismissLoadingOverlay(bool animated, const char* function) {
    placeholder_->dismissAnimated(animated, {});
    logMessage(KSVLogLevel::banner, "PlaceholderDismiss (id: " + currentBanner_->serverID() + ")", function, __LINE__);
}

void KSVBannerContentView::showRefreshState(const std::string& text) {
    if (KSVBannerFailure) KSVBannerFailure(text);
    if (placeholder_->isShowing()) dismissLoadingOverlay(false, "showRefreshState");
    if (!refreshPlaceholder_->isShowing()) refreshPlaceholder_->showView(refreshButton_, false, {});
}

void KSVBannerContentView::layoutLoadFailed(const char* function, const std::string& reason) {
    logError(KSVLogLevel::banner, "The banner page failed to load (id: " + currentBanner_->serverID() + "): " + reason,
             function, __LINE__);
    layoutNavigation_.reset();
    layoutLoading_ = false;
    layoutLoaded_ = false;
    slideLoading_ = false;
    slideLoaded_ = false;
    showRefreshState("Banner cache Failure");
}

// The retry starts afresh what never completed: a page file that never reported itself ready
// is loaded again, a first slide that never loaded is sent again, missing files are asked of the
// carousel's content cache again, and failed shared assets are checked again.
void KSVBannerContentView::refreshTouch(platform::Control&) {
    if (refreshPlaceholder_->isShowing()) refreshPlaceholder_->dismissAnimated(false, {});
    if (!placeholder_->isShowing()) showLoadingOverlay();
    if (!currentBanner_) return;
    if (!layoutLoaded_) layoutLoading_ = false;
    if (!slideLoaded_) slideLoading_ = false;
    if (StoryAssetsManager::shared().state() == StoryAssetsState::failure) StoryAssetsManager::shared().checkingAssets();
    loadLayout("refreshTouch(_:)");
    if (layoutLoaded_ && currentBanner_->resolveCachedResources(0)) showFirstSlide("refreshTouch(_:)");
    if (cacheManager && (!currentBanner_->htmlFileURL() || !currentBanner_->resolveCachedResources(0)))
        cacheManager->recache(currentBanner_->serverID());
}

// ---- the content cache and the shared assets ---------------------------------------------------

void KSVBannerContentView::storyContentComplete(const std::string& contentID) {
    if (isCurrent(contentID)) loadLayout("storyContentComplete(contentID:)");
}

void KSVBannerContentView::cardCacheComplete(const std::string& contentID, std::int64_t) {
    if (isCurrent(contentID)) loadLayout("cardCacheComplete(contentID:index:)");
}

void KSVBannerContentView::fullCacheComplete(const std::string& contentID) {
    if (!isCurrent(contentID)) return;
    if (currentBanner_->slides().empty()) {
        storyCacheFailure(contentID);
        return;
    }
    showFirstSlide("fullCacheComplete(contentID:)");
    if (restartWaitsForFiles_ && isBannerEnded && isActive) restartBanner();
}

void KSVBannerContentView::resourceCacheComplete(const std::string& contentID,
                                                 const std::shared_ptr<Resource>& resource) {
    if (!isCurrent(contentID) || !resource) return;
    auto file = resource->cachedFileURL();
    if (!file) return;
    if (fromRawResourceKind(resource->type) != ResourceKind::image) return;
    evaluate(SlideScripts::loadHiddenImage(file->absoluteString()));
}

void KSVBannerContentView::storyCacheFailure(const std::string& contentID) {
    if (isCurrent(contentID)) showRefreshState("Banner cache Failure");
}

void KSVBannerContentView::cardCacheFailure(const std::string& contentID, std::int64_t) {
    if (isCurrent(contentID)) showRefreshState("Banner card cache Failure");
}

void KSVBannerContentView::assetsManagerUpdate(StoryAssetsState state) {
    if (!currentBanner_) return;
    if (state == StoryAssetsState::complete) {
        loadLayout("assetsManagerUpdate(_:)", state);
    } else if (state == StoryAssetsState::failure) {
        showRefreshState("Banner AssetsManager Failure");
    }
}

void KSVBannerContentView::storyAssetFailure() {
    if (currentBanner_) showRefreshState("Banner AssetsManager Failure");
}

// ---- playback -----------------------------------------------------------------------------------

void KSVBannerContentView::update(const std::shared_ptr<KSVBanner>& banner) {
    // Another banner in a view that still holds a page: the page is forgotten first, so that the
    // new banner's page loads.
    if (banner != currentBanner_ && (layoutLoading_ || layoutLoaded_)) resetForReuse();
    currentBanner_ = banner;
    setActive(false);
    isActive = false;
    applyBackground();
    loadLayout("update(with:)");
}

void KSVBannerContentView::setActive(bool active) {
    setUserInteractionEnabled(active);
    if (!active) {
        if (isActive && webView_ && bannerState == BannerViewState::play) evaluate(SlideScripts::pause());
        return;
    }
    if (bannerState == BannerViewState::play || bannerState == BannerViewState::pause) {
        resumeBanner();
        return;
    }
    if (isBannerEnded) {
        restartBanner();
    } else if (slideLoaded_ && webView_) {
        evaluate(SlideScripts::start(true));
    }
}

void KSVBannerContentView::startBanner() {
    if (slideLoaded_ && webView_) evaluate(SlideScripts::start(true));
}

void KSVBannerContentView::resumeBanner() {
    if (webView_ && bannerState == BannerViewState::pause) evaluate(SlideScripts::resume());
}

void KSVBannerContentView::restartBanner() {
    cancelFailureTimer();
    refreshPlaceholder_->dismissAnimated(false, {});
    if (!currentBanner_ || !currentBanner_->resolveCachedResources(0)) {
        // A file of the first slide left the cache: the banner stays ended until it is back.
        restartWaitsForFiles_ = true;
        if (!placeholder_->isShowing()) showLoadingOverlay();
        return;
    }
    if (std::exchange(restartWaitsForFiles_, false) && placeholder_->isShowing())
        dismissLoadingOverlay(false, "restartBanner()");
    evaluate(SlideScripts::restart(true));
    isBannerEnded = false;
}

void KSVBannerContentView::stopBanner(bool prepareForRestart) {
    if ((bannerState == BannerViewState::play || bannerState == BannerViewState::pause) && webView_)
        evaluate(SlideScripts::stop(prepareForRestart));
}

void KSVBannerContentView::showBuffering(bool show) {
    if (bufferingIndicatior_) {
        if (show) bufferingIndicatior_->startAnimating();
        else bufferingIndicatior_->stopAnimating();
        return;
    }
    if (!show || !webView_) return;
    auto indicator = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::large);
    indicator->setColor(platform::Color::white());
    indicator->setHidesWhenStopped(true);
    indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    indicator->startAnimating();
    addSubview(indicator);
    platform::LayoutConstraint::activate({
        indicator->widthAnchor().constraintEqualToConstant(40),
        indicator->heightAnchor().constraintEqualToConstant(40),
        indicator->centerXAnchor().constraintEqualTo(webView_->centerXAnchor()),
        indicator->centerYAnchor().constraintEqualTo(webView_->centerYAnchor()),
    });
    bufferingIndicatior_ = indicator;
}

void KSVBannerContentView::cancelFailureTimer() {
    if (failureTimer_) failureTimer_->invalidate();
    failureTimer_.reset();
}

// ---- reuse and tear-down ------------------------------------------------------------------------

// Everything of the banner shown goes, its playback state and ended mark included, so that the
// next banner in this view starts as a fresh one.
void KSVBannerContentView::resetForReuse() {
    if (!webView_) return;
    setActive(false);
    isActive = false;
    slideLoaded_ = false;
    slideLoading_ = false;
    layoutLoaded_ = false;
    layoutLoading_ = false;
    layoutNavigation_.reset();
    if (timelineManager_) timelineManager_->update(TimelineData{0, 0, 0, TimelineAction::stop});
    bannerState = BannerViewState::stop;
    isBannerEnded = false;
    restartWaitsForFiles_ = false;
    showBuffering(false);
    if (refreshPlaceholder_->isShowing()) refreshPlaceholder_->dismissAnimated(false, {});
    if (!placeholder_->isShowing()) showLoadingOverlay();
    setBackgroundColor(platform::Color::clear());
    if (auto blank = platform::URL::make("about:blank"))
        webView_->load(platform::URLRequest(*blank, platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60));
}

void KSVBannerContentView::tearDown() {
    delegate.reset();
    KSVBannerReady = nullptr;
    KSVBannerFailure = nullptr;
    showNext = nullptr;
    showPrev = nullptr;
    contentLoaded = nullptr;
    onActionWith = nullptr;
    if (webView_) {
        webView_->setNavigationDelegate(nullptr);
        webView_->scrollView()->setDelegate(nullptr);
        evaluate(SlideScripts::stop(false));
        if (const auto& controller = webView_->configuration().userContentController())
            for (const auto& name : scriptsHandlers()) controller->removeScriptMessageHandler(name);
    }
    webView_.reset();
    cancelFailureTimer();
    timelineManager_.reset();
    releaseHandlers();
}

// The scheme handlers live with the web view's configuration (which outlives the tear-down
// until the view is freed): the view lets go of them, the video reads under way stopped.
void KSVBannerContentView::releaseHandlers() {
    assetsSchemeHandler_.reset();
    if (auto vod = vodAssetsSchemeHandler_.lock()) vod->cancelAllOperations();
    vodAssetsSchemeHandler_.reset();
}

// ---- platform delegates -------------------------------------------------------------------------

void KSVBannerContentView::userContentController(platform::UserContentController&,
                                                 const platform::ScriptMessage& message) {
    if (!currentBanner_) return;
    BannerScriptBridge::table().dispatch(*this, message);
}

void KSVBannerContentView::webViewDidFinish(platform::WebView&, const platform::Navigation&) {
    evaluate(SlideScripts::documentDirection(Kestrevane::shared().isRightToLeft()));
}

void KSVBannerContentView::webViewDidFail(platform::WebView&, const platform::Navigation& navigation,
                                          const platform::WebError& error) {
    if (layoutNavigation_ != navigation.identifier()) return;
    layoutLoadFailed("webView(_:didFail:withError:)", error.localizedDescription);
}

void KSVBannerContentView::webViewDidFailProvisionalNavigation(platform::WebView&,
                                                               const platform::Navigation& navigation,
                                                               const platform::WebError& error) {
    if (layoutNavigation_ != navigation.identifier()) return;
    layoutLoadFailed("webView(_:didFailProvisionalNavigation:withError:)", error.localizedDescription);
}

void KSVBannerContentView::webViewWebContentProcessDidTerminate(platform::WebView&) {
    if (!layoutLoading_) return;
    layoutLoadFailed("webViewWebContentProcessDidTerminate(_:)", "the web content process ended");
}

void KSVBannerContentView::webViewDidReceive(platform::WebView&, const platform::URLAuthenticationChallenge& challenge,
                                             ChallengeCompletion completionHandler) {
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::background)
        .async([challenge, completionHandler = std::move(completionHandler)] {
            auto [disposition, credential] = dispositionAndCredential(challenge);
            completionHandler(disposition, credential);
        });
}

std::shared_ptr<platform::View> KSVBannerContentView::viewForZooming(platform::ScrollView&) { return nullptr; }

} // namespace kestrevane
