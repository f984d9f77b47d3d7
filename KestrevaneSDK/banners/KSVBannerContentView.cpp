/*
 * Runs one banner page in a web view, from loading its HTML file to playing its first slide and
 * noting its end. Loading goes in stages: loadLayout loads the file, renderReady marks the page
 * loaded, showFirstSlide sends the slide, and slideDidLoad marks it loaded and starts it if the
 * banner is active. Four flags record how far this got, and reports from the caches retry the
 * stage that is due. Scripts sent to the page leave bannerState alone: playing and paused come
 * back through the timeline manager, while resets here set it to stop.
 */
#include "KestrevaneSDK/banners/KSVBannerContentView.h"

#include <algorithm>
#include <utility>

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/banners/BannerScriptBridge.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannersCreator.h"
#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/models/ContentPageFiles.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/ContentBackground.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

namespace {

constexpr const char* kBannerBridgeFunction = "userContentController(_:didReceive:)";

} // namespace

std::string rawValue(BannerViewState state) {
    switch (state) {
    case BannerViewState::play: return "play";
    case BannerViewState::pause: return "pause";
    case BannerViewState::stop: return "stop";
    }
    return "stop";
}

// The match is exact: "Play" gives nullopt, which the timeline callback below turns into stop.
std::optional<BannerViewState> fromRawBannerViewState(const std::string& raw) {
    if (raw == "play") return BannerViewState::play;
    if (raw == "pause") return BannerViewState::pause;
    if (raw == "stop") return BannerViewState::stop;
    return std::nullopt;
}

const std::vector<std::string>& KSVBannerContentView::scriptsHandlers() {
    // The list is built once and never destroyed, so the returned reference holds even while other
    // statics are destroyed at exit.
    static const auto& names = *new std::vector<std::string>{
        "storyLoaded",      "storyRenderReady", "storyStarted",        "updateTimeline", "storyShowNext",
        "storyShowPrev",    "storyClick",       "storySetLocalData",   "storyGetLocalData", "storySendData",
        "showSingleStory",  "closeStory",       "writeToClipboard",    "storyFreezeUI",  "storyStatisticEvent",
        "openGame",         "emptySwipeUp",     "sendApiRequest",      "vibrate",        "haptic",
        "logHandler",       "infoHandler",      "debugHandler",        "warnHandler",    "errorHandler",
    };
    return names;
}

std::shared_ptr<KSVBannerContentView> KSVBannerContentView::create(std::shared_ptr<KSVBanner> banner,
                                                                   std::shared_ptr<BannerCacheManager> cacheManager,
                                                                   const platform::Rect& frame) {
    // Setup waits until make_shared has returned: inside the constructor no shared_ptr owns the
    // view yet, so weakSelf would be empty and shared_from_this would throw.
    auto view = std::make_shared<KSVBannerContentView>(Token{}, std::move(banner), std::move(cacheManager), frame);
    view->setup();
    return view;
}

KSVBannerContentView::KSVBannerContentView(Token, std::shared_ptr<KSVBanner> banner,
                                           std::shared_ptr<BannerCacheManager> manager, const platform::Rect& frame)
    : platform::View(frame), cacheManager(std::move(manager)),
      host_(std::make_unique<PageHost>(*this, KSVLogLevel::banner, true)), currentBanner_(std::move(banner)),
      iterationID_(platform::UUID().uuidString()) {}

KSVBannerContentView::~KSVBannerContentView() = default;

std::weak_ptr<KSVBannerContentView> KSVBannerContentView::weakSelf() {
    // Empty when no shared_ptr owns the view, so each user has to lock the result and test it.
    return std::static_pointer_cast<KSVBannerContentView>(weak_from_this().lock());
}

void KSVBannerContentView::setup() {
    applyBackground();
    // The web view comes before the overlays, which are installed on it.
    createWebView();
    auto weak = weakSelf();
    PageOverlayStyle look;
    look.refreshButton = PageOverlayStyle::RefreshButton::image;
    host_->installOverlays(webView(), look, [weak](platform::Control& sender) {
        if (auto view = weak.lock()) view->refreshTouch(sender);
    });
    overlays().showLoading();
    createTimelineManager();
    // Loaded once the overlays exist: a load that fails at once shows the refresh overlay.
    loadLayout("createWebView()");
}

bool KSVBannerContentView::isCurrent(const std::string& contentID) const {
    // False without a banner, so after a true result the cache reports below use currentBanner_
    // without testing it again.
    return currentBanner_ && currentBanner_->serverID() == contentID;
}

void KSVBannerContentView::evaluate(const std::string& script) { host_->evaluate(script); }

std::function<void(const std::string&)> KSVBannerContentView::scriptSink() const { return host_->scriptSink(); }

const std::shared_ptr<platform::WebView>& KSVBannerContentView::webView() const { return host_->webView(); }

std::shared_ptr<AssetsSchemeHandler> KSVBannerContentView::assetsSchemeHandler() const {
    return host_->assetsSchemeHandler();
}

std::shared_ptr<VODAssetsSchemeHandler> KSVBannerContentView::vodAssetsSchemeHandler() const {
    return host_->vodAssetsSchemeHandler();
}

// ---- background ---------------------------------------------------------------------------------

void KSVBannerContentView::layoutSubviews() {
    platform::View::layoutSubviews();
    applyBackground();
}

// The gradient is drawn afresh on every pass (an earlier one is replaced); a banner without
// one leaves none behind.
void KSVBannerContentView::applyBackground() {
    // The conditional yields a copy of the shared_ptr, and the reference extends its life, so the
    // pointer to its background stays valid through the call. Without a banner or an appearance,
    // null is passed.
    const auto& appearance = currentBanner_ ? currentBanner_->appearance : nullptr;
    applyContentBackground(*this, appearance ? &appearance->background : nullptr);
}

// ---- construction -------------------------------------------------------------------------------

void KSVBannerContentView::createWebView() {
    host_->makeWebView(shared_from_this(), scriptsHandlers(), &KSVBannersCreator::makeWebView);
}

void KSVBannerContentView::createTimelineManager() {
    // The view owns the manager, so a strong pointer to the view kept in these callbacks would
    // form a cycle and neither would be released.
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
    // May be called as often as reports come in. Unless there is a banner, a web view, a cached
    // page file, no load begun or done, and complete shared assets, it returns without a trace and
    // a later report tries again.
    if (!currentBanner_ || !webView()) return;
    auto url = currentBanner_->htmlFileURL();
    if (!url || layoutLoaded_ || layoutLoading_) return;
    // assetsManagerUpdate hands in the state it was just told; the other callers leave it out and
    // the manager's state at this moment counts.
    if (assets.value_or(StoryAssetsManager::shared().state()) != StoryAssetsState::complete) return;
    // Set before the load, because a load can fail at once: pageDidFailLoading then clears the
    // flag, and setting it afterwards would block each later attempt.
    layoutLoading_ = true;
    // The page reads its own files only, not the rest of the cache folder.
    if (!host_->loadDocument(*url, contentPageFiles(*currentBanner_), function)) return;
    logMessage(KSVLogLevel::banner, "LoadFileURL (id: " + currentBanner_->serverID() + ")", function, __LINE__);
}

void KSVBannerContentView::showFirstSlide(const char* function) {
    // A slide needs a page that has reported itself ready. slideLoading_ is not cleared when the
    // slide loads; it falls with forgetPage, a refresh of a slide that never loaded, or a timeline
    // error, and until then a second send is refused here.
    if (slideLoaded_ || !layoutLoaded_ || slideLoading_ || !webView()) return;
    if (currentBanner_->slides().empty()) return;
    slideLoading_ = true;
    slideLoaded_ = false;
    // The HTML goes out as it stands now. Keys that resolveCachedResources replaces later do not
    // reach a slide already sent.
    evaluate(SlideScripts::showSlide(currentBanner_->slides().front().html));
    logMessage(KSVLogLevel::banner, "ShowSlide (id: " + currentBanner_->serverID() + ")", function, __LINE__);
}

void KSVBannerContentView::dismissLoadingOverlay(bool animated, const char* function) {
    overlays().dismissLoading(animated, currentBanner_->serverID(), KSVLogLevel::banner, function);
}

void KSVBannerContentView::showRefreshState(const std::string& text) {
    // The owner hears of the failure before the overlays change. The loading overlay then goes
    // without animation, so that it does not linger over the refresh button.
    if (KSVBannerFailure) KSVBannerFailure(text);
    if (overlays().isLoadingShowing()) dismissLoadingOverlay(false, "showRefreshState");
    overlays().showRefresh();
}

void KSVBannerContentView::forgetPage() {
    // Reopens both stages, so that loadLayout and later showFirstSlide can run again. Only the
    // flags change: the document in the web view stays until the caller or the page replaces it.
    layoutLoading_ = false;
    layoutLoaded_ = false;
    slideLoading_ = false;
    slideLoaded_ = false;
}

// The retry starts afresh what never completed: a page file that never reported itself ready
// is loaded again, a first slide that never loaded is sent again, missing files are asked of the
// carousel's content cache again, and failed shared assets are checked again.
void KSVBannerContentView::refreshTouch(platform::Control&) {
    overlays().dismissRefresh(false);
    if (!overlays().isLoadingShowing()) overlays().showLoading();
    if (!currentBanner_) return;
    // A stage that finished keeps its flag. With the page loaded and the slide stuck, loadLayout
    // below returns at once and only the slide is sent again.
    if (!layoutLoaded_) layoutLoading_ = false;
    if (!slideLoaded_) slideLoading_ = false;
    if (StoryAssetsManager::shared().state() == StoryAssetsState::failure) StoryAssetsManager::shared().checkingAssets();
    loadLayout("refreshTouch(_:)");
    if (layoutLoaded_ && currentBanner_->resolveCachedResources(0)) showFirstSlide("refreshTouch(_:)");
    // Asked last, so the files are fetched again only if the page or a file of slide 0 is still
    // missing. A banner without slides also ends up here, since index 0 is then outside its
    // slides.
    if (cacheManager && (!currentBanner_->htmlFileURL() || !currentBanner_->resolveCachedResources(0)))
        cacheManager->recache(currentBanner_->serverID());
}

// ---- the content cache and the shared assets ---------------------------------------------------

void KSVBannerContentView::storyContentComplete(const std::string& contentID) {
    if (isCurrent(contentID)) loadLayout("storyContentComplete(contentID:)");
}

// The page file may be there after any of these reports, so several of them try the load; the
// flags in loadLayout keep it from starting twice.
void KSVBannerContentView::cardCacheComplete(const std::string& contentID, std::int64_t) {
    if (isCurrent(contentID)) loadLayout("cardCacheComplete(contentID:index:)");
}

void KSVBannerContentView::fullCacheComplete(const std::string& contentID) {
    if (!isCurrent(contentID)) return;
    // With no slide there is nothing to show, and the loading overlay would stay for good; it is
    // treated as a cache failure, which offers the refresh button.
    if (currentBanner_->slides().empty()) {
        storyCacheFailure(contentID);
        return;
    }
    showFirstSlide("fullCacheComplete(contentID:)");
    // Takes up a restart that restartBanner put off for missing files. It is skipped if the banner
    // is no longer active; the ended mark stays, so the next activation restarts it.
    if (restartWaitsForFiles_ && isBannerEnded && isActive) restartBanner();
}

void KSVBannerContentView::resourceCacheComplete(const std::string& contentID,
                                                 const std::shared_ptr<Resource>& resource) {
    if (!isCurrent(contentID) || !resource) return;
    auto file = resource->cachedFileURL();
    if (!file) return;
    // Only images are announced to the page one by one as their files arrive; other kinds are left
    // to the slide's HTML.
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
    // Other states change nothing: the loading overlay stays until the assets are complete or have
    // failed.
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
    // The test above compares pointers, not ids: a new object with the same id counts as another
    // banner, and its page is loaded anew. With the very same object the page and its flags stay,
    // and the banner only becomes inactive.
    currentBanner_ = banner;
    // Runs before isActive is cleared, because setActive sends the pause only while that flag is
    // still true.
    setActive(false);
    isActive = false;
    applyBackground();
    loadLayout("update(with:)");
}

void KSVBannerContentView::setActive(bool active) {
    // Never writes isActive itself: the flag still tells what the banner was before this call, and
    // whoever calls has to set it.
    setUserInteractionEnabled(active);
    if (!active) {
        // Only a banner that was active and playing is paused; in the states pause and stop there
        // is nothing to send.
        if (isActive && webView() && bannerState == BannerViewState::play) evaluate(SlideScripts::pause());
        return;
    }
    // A playing banner goes this way too, but resumeBanner sends a script only from pause, so
    // activating it again does not start it over.
    if (bannerState == BannerViewState::play || bannerState == BannerViewState::pause) {
        resumeBanner();
        return;
    }
    // The state is stop from here on. An ended banner restarts and a loaded one starts; one still
    // loading is left alone, and slideDidLoad starts it later if isActive is set by then.
    if (isBannerEnded) {
        restartBanner();
    } else if (slideLoaded_ && webView()) {
        evaluate(SlideScripts::start(true));
    }
}

void KSVBannerContentView::startBanner() {
    if (slideLoaded_ && webView()) evaluate(SlideScripts::start(true));
}

void KSVBannerContentView::resumeBanner() {
    if (webView() && bannerState == BannerViewState::pause) evaluate(SlideScripts::resume());
}

void KSVBannerContentView::restartBanner() {
    cancelFailureTimer();
    overlays().dismissRefresh(false);
    // This call also puts the URLs of cached files into the slide's HTML. isBannerEnded stays true
    // on this path, which fullCacheComplete needs to try the restart again.
    if (!currentBanner_ || !currentBanner_->resolveCachedResources(0)) {
        // A file of the first slide left the cache: the banner stays ended until it is back.
        restartWaitsForFiles_ = true;
        if (!overlays().isLoadingShowing()) overlays().showLoading();
        return;
    }
    // The exchange reads and clears the mark in one step. The loading overlay is taken away only
    // if a restart had been waiting; one shown for another reason, such as a page still loading,
    // stays.
    if (std::exchange(restartWaitsForFiles_, false) && overlays().isLoadingShowing())
        dismissLoadingOverlay(false, "restartBanner()");
    evaluate(SlideScripts::restart(true));
    isBannerEnded = false;
}

void KSVBannerContentView::stopBanner(bool prepareForRestart) {
    // A stopped banner is sent nothing. bannerState is not changed here; it follows when the
    // page's timeline reports it.
    if ((bannerState == BannerViewState::play || bannerState == BannerViewState::pause) && webView())
        evaluate(SlideScripts::stop(prepareForRestart));
}

void KSVBannerContentView::showBuffering(bool show) {
    // The indicator is made by the first call with true and then kept. Later calls only start or
    // stop it, and stopping also hides it.
    if (bufferingIndicatior_) {
        if (show) bufferingIndicatior_->startAnimating();
        else bufferingIndicatior_->stopAnimating();
        return;
    }
    // Hiding an indicator that was never made needs no work, and without a web view there is
    // nothing to centre it on.
    if (!show || !webView()) return;
    auto indicator = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::large);
    indicator->setColor(platform::Color::white());
    indicator->setHidesWhenStopped(true);
    indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    indicator->startAnimating();
    addSubview(indicator);
    platform::LayoutConstraint::activate({
        indicator->widthAnchor().constraintEqualToConstant(40),
        indicator->heightAnchor().constraintEqualToConstant(40),
        indicator->centerXAnchor().constraintEqualTo(webView()->centerXAnchor()),
        indicator->centerYAnchor().constraintEqualTo(webView()->centerYAnchor()),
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
    if (!webView()) return;
    // Comes first, while isActive and bannerState still describe the old banner, so that a playing
    // page is told to pause before its state is wiped.
    setActive(false);
    isActive = false;
    forgetPage();
    // The manager is stopped before bannerState is set, since its state callback writes the same
    // field; the assignment after it has the last word.
    if (timelineManager_) timelineManager_->update(TimelineData{0, 0, 0, TimelineAction::stop});
    bannerState = BannerViewState::stop;
    isBannerEnded = false;
    restartWaitsForFiles_ = false;
    showBuffering(false);
    overlays().dismissRefresh(false);
    if (!overlays().isLoadingShowing()) overlays().showLoading();
    setBackgroundColor(platform::Color::clear());
    // Replaces the old banner's document. The flags are already cleared, so update can call
    // loadLayout right after this and have the new page loaded.
    host_->loadBlank();
}

void KSVBannerContentView::tearDown() {
    // The delegate and callbacks go first, so that nothing the page still reports while it is
    // being stopped reaches the owner.
    delegate.reset();
    KSVBannerReady = nullptr;
    KSVBannerFailure = nullptr;
    showNext = nullptr;
    showPrev = nullptr;
    contentLoaded = nullptr;
    onActionWith = nullptr;
    // The page is told to stop whatever it plays, then unhooked; the web view stays in place.
    evaluate(SlideScripts::stop(false));
    host_->releaseWebView();
    cancelFailureTimer();
    // From here on applyTimeline finds no manager and returns false, so a late timeline report has
    // no effect.
    timelineManager_.reset();
}

// ---- the page host's reports -------------------------------------------------------------------

void KSVBannerContentView::pageDidPostMessage(const platform::ScriptMessage& message) {
    // Messages are dropped without a banner, which is why the handlers they lead to use
    // currentBanner_ without testing it.
    if (!currentBanner_) return;
    BannerScriptBridge::table().dispatch(*this, message);
}

void KSVBannerContentView::pageDidFinishLoading(platform::WebView&) {
    // Sent after each finished load, because a new document keeps nothing of the scripts run in
    // the one before it.
    evaluate(SlideScripts::documentDirection(Kestrevane::shared().isRightToLeft()));
}

void KSVBannerContentView::pageDidFailLoading(const std::string& function, const std::string& reason) {
    logError(KSVLogLevel::banner, "The banner page failed to load (id: " + currentBanner_->serverID() + "): " + reason,
             function, __LINE__);
    // Clears the loading flag, without which the refresh button's loadLayout would return at once.
    forgetPage();
    showRefreshState("Banner cache Failure");
}

// The page went with its process: it loads again as the refresh button would load it.
void KSVBannerContentView::pageShouldReload() {
    // Has to precede loadLayout below, which refuses to run while the old page still counts as
    // loading or loaded.
    forgetPage();
    // Nothing plays until the new page starts.
    bannerState = BannerViewState::stop;
    showBuffering(false);
    if (!overlays().isLoadingShowing()) overlays().showLoading();
    loadLayout("webViewWebContentProcessDidTerminate(_:)");
}

// The page reloads itself: nothing plays until the new document reports itself ready and gets
// its slide as the first did.
void KSVBannerContentView::pageWillShowItsOwnDocument() {
    forgetPage();
    // Marks the page's own reload as a load under way, so that a cache report in the meantime does
    // not load the file over it. renderReady ends this state as it does for a first load.
    layoutLoading_ = true;
    bannerState = BannerViewState::stop;
    showBuffering(false);
}

const ContentProtocol* KSVBannerContentView::pageContent() const { return currentBanner_.get(); }

// ---- the page's reports --------------------------------------------------------------------------

void KSVBannerContentView::renderReady() {
    const std::string& id = currentBanner_->serverID();
    logMessage(KSVLogLevel::banner, "BannerRenderReady (id: " + id + ")", kBannerBridgeFunction, __LINE__);
    // A repeated report is ignored, so the options and the first slide are not sent twice to one
    // document.
    if (layoutLoaded_) return;
    layoutLoaded_ = true;
    auto options = Kestrevane::shared().localOptions();
    if (!options.empty()) {
        // The options travel as JSON text inside a single-quoted script string, so the text is
        // passed through javaScriptString first. They are sent ahead of the first slide.
        nlohmann::json object(options);
        evaluate("set_sdk_client_variables('" + javaScriptString(object.dump()) + "');");
    }
    // If a file is still missing nothing is sent now, and fullCacheComplete shows the slide once
    // the rest has arrived.
    if (currentBanner_->resolveCachedResources(0) && !slideLoaded_ && !slideLoading_)
        showFirstSlide(kBannerBridgeFunction);
}

void KSVBannerContentView::slideDidLoad() {
    logMessage(KSVLogLevel::banner, "Banner (id: " + currentBanner_->serverID() + ")", kBannerBridgeFunction, __LINE__);
    // Set before startBanner at the end, which sends nothing while the slide does not count as
    // loaded. An inactive banner stays loaded and waits for setActive.
    slideLoaded_ = true;
    cancelFailureTimer();
    dismissLoadingOverlay(true, kBannerBridgeFunction);
    overlays().dismissRefresh(true);
    if (KSVBannerReady) KSVBannerReady();
    if (isActive) startBanner();
}

void KSVBannerContentView::slideDidStart() {
    const std::string& id = currentBanner_->serverID();
    logMessage(KSVLogLevel::banner, "Banner Started (id: " + id + ")", kBannerBridgeFunction, __LINE__);
    slideLoaded_ = true;
    slideTime = 0;
    needTimer = true;
    // Marked when the slide starts, not when it loads, so a banner that was only prepared at the
    // side of the carousel does not count as shown here.
    LocalDataManager::shared().markBannerShown(id);
    if (contentLoaded) contentLoaded();
}

void KSVBannerContentView::openLink(const std::string& target) {
    // The id is copied into the queued block, since by the time it runs this view may be gone or
    // show another banner. The handler is looked up only then, while onActionWith below is called
    // at once.
    const KSVBannerData data{currentBanner_->serverID()};
    platform::MainQueue::shared().async([data, target] {
        if (auto handler = Kestrevane::shared().ksvBannerEvent)
            handler(KSVEvent::KSVBanner{KSVEvent::KSVBanner::ClickOnButton{data, target}});
    });
    if (onActionWith) onActionWith(target);
}

void KSVBannerContentView::openPostedLink(const std::string& target) {
    // A link posted by the page is opened only if the host lets it go on; otherwise neither the
    // event handler nor onActionWith hears of it.
    if (host_->linkGoesOn(target, PageHost::LinkRoad::message)) openLink(target);
}

bool KSVBannerContentView::applyTimeline(const TimelineReport& report) {
    if (!timelineManager_) return false;
    timelineManager_->update(report.data);
    showBuffering(report.showLoader);
    // On an error the page stays loaded and only the slide is given up. Both slide flags have to
    // fall, because showFirstSlide returns while either is set and the refresh button could not
    // send the slide again.
    if (report.showError) {
        std::weak_ptr<KSVBannerContentView> weak = weakSelf();
        overlays().showRefresh([weak] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->slideLoaded_ = false;
            strong->slideLoading_ = false;
            strong->evaluate(SlideScripts::clearSlide(0));
        });
    } else if (overlays().isLoadingShowing()) {
        // A timeline report without an error shows that the page is working, so a loading overlay
        // still up is removed.
        dismissLoadingOverlay(false, kBannerBridgeFunction);
    }
    return true;
}

void KSVBannerContentView::pageAskedForNext() {
    // An inactive banner cannot move the carousel on; its request changes neither its state nor
    // its ended mark.
    if (!showNext || !isActive) return;
    // Both are needed for a replay: setActive looks at play and pause before the ended mark, so
    // without stop the next activation would resume instead of restart.
    bannerState = BannerViewState::stop;
    isBannerEnded = true;
    // Called through a copy, because the callback may reconfigure or tear down this view, and
    // replacing showNext would destroy the function while it runs.
    auto next = showNext;
    next();
}

} // namespace kestrevane
