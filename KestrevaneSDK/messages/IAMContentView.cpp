/*
 * Takes one message's page through two gated steps, first the page file and then the HTML of the
 * first slide, and reports what the user saw of it. A loading and a loaded flag guard each step,
 * so cache, asset and page events may come in different orders and each starts just what is still
 * due. The page answers through `pageDidPostMessage`, whose dispatch table leads to steps such as
 * `renderReady` and `slideDidLoad`. Content failures meet in `showRefreshState`, and
 * `refreshTouch` clears stale flags to start again. Apart from loading, `onScreen_`, `periodOpen_`
 * and `controllerShowing_` decide when "open" and "close" events go out, until `tearDown` ends
 * both sides.
 */
#include "KestrevaneSDK/messages/IAMContentView.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/messages/IAMContentCreator.h"
#include "KestrevaneSDK/messages/IAMScriptBridge.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/models/ContentPageFiles.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/BezierPath.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/ContentBackground.h"
#include "KestrevaneSDK/slide/PageObservers.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/StringPlaceholders.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

constexpr double kMessageDefaultCornerRadius = 16;

std::string newMessageEventID() { return platform::UUID().uuidString(); }

} // namespace

const std::vector<std::string>& IAMContentView::scriptsHandlers() {
    // The vector is allocated once and not destroyed at exit, so the returned reference stays
    // valid during static destruction as well.
    static const auto& names = *new std::vector<std::string>(IAMScriptBridge::table().names());
    return names;
}

std::shared_ptr<IAMContentView> IAMContentView::create(std::shared_ptr<IAMessage> message,
                                                       const platform::Rect& frame) {
    // The set-up steps run here and not in the constructor because they need `shared_from_this` or
    // `weak_from_this`, which work only once the shared_ptr owns the object. The web view comes
    // before the overlays, which are installed over it.
    auto view = std::make_shared<IAMContentView>(Token{}, std::move(message), frame);
    view->setupBackground();
    view->createWebView();
    view->setupPlaceholders();
    // Loaded once the overlays exist: a load that fails at once shows the refresh overlay.
    view->loadLayout(StoryAssetsManager::shared().state(), "createWebView()");
    view->registerObservers();
    return view;
}

// `iterationID_` is drawn once and ties the view's statistic events together. `openTime_` starts
// at creation, so an event recorded before the first "open" measures its time from here.
IAMContentView::IAMContentView(Token, std::shared_ptr<IAMessage> message, const platform::Rect& frame)
    : platform::View(frame), host_(std::make_unique<PageHost>(*this, KSVLogLevel::iam, true)),
      currentMessage_(std::move(message)), iterationID_(newMessageEventID()),
      openTime_(platform::Clock::shared().uptime()) {}

IAMContentView::~IAMContentView() {
    // Covers a view freed without `tearDown`; after a `tearDown` the list is empty.
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::weak_ptr<IAMContentView> IAMContentView::weakSelf() {
    // The base class hands out a pointer to its own type, hence the cast. Before a shared_ptr owns
    // the view, or during destruction, the result is empty.
    return std::static_pointer_cast<IAMContentView>(weak_from_this().lock());
}

bool IAMContentView::isMine(const std::string& contentID) const {
    return currentMessage_ && contentID == currentMessage_->serverID();
}

// ---- construction ----------------------------------------------------------------------------------

// A background with alpha 0 is clear; a gradient wins over a solid colour; without a
// background the card is white.
void IAMContentView::setupBackground() {
    const auto& appearance = currentMessage_ ? currentMessage_->appearance : nullptr;
    applyContentBackground(*this, appearance && appearance->background ? &*appearance->background : nullptr);
}

void IAMContentView::createWebView() {
    host_->makeWebView(shared_from_this(), scriptsHandlers(), &IAMContentCreator::makeWebView);
}

void IAMContentView::setupPlaceholders() {
    auto weak = weakSelf();
    // The overlay belongs to the host, which belongs to this view; a strong capture here would
    // keep the view alive through its own button.
    host_->installOverlays(webView(), PageOverlayStyle{}, [weak](platform::Control& sender) {
        if (auto view = weak.lock()) view->refreshTouch(sender);
    });
    overlays().showLoading();
}

void IAMContentView::registerObservers() {
    // Resigning active also happens without leaving the application, for example under a system
    // alert; that too ends the visible period.
    observers_ = observeNotifications<IAMContentView>(
        *this, {{platform::Application::willResignActiveNotification, &IAMContentView::enterBackground},
                {platform::Application::didBecomeActiveNotification, &IAMContentView::enterForeground}});
}

// ---- corners ---------------------------------------------------------------------------------------

// A phone's bottom sheet rounds its top corners only (a mask); an iPad's sheet and a pop-up
// round all four; a full-screen card is square.
void IAMContentView::layoutSubviews() {
    platform::View::layoutSubviews();
    if (!currentMessage_) return;
    double radius = kMessageDefaultCornerRadius;
    if (currentMessage_->appearance && currentMessage_->appearance->cornerRadius)
        radius = *currentMessage_->appearance->cornerRadius;
    // A radius the layer could not use becomes square corners: -4 or NaN gives 0, while a missing
    // radius keeps the default of 16.
    if (!std::isfinite(radius) || radius < 0) radius = 0;
    switch (currentMessage_->presentType) {
    case IAMPresentType::bottomSheet:
        if (!UIDevice::isIpad()) {
            // The path is cut from the current bounds, so the mask is built anew at each layout;
            // an old one would clip a resized sheet wrongly.
            auto mask = platform::ShapeLayer::create();
            mask->path = platform::BezierPath::withRoundedRect(
                bounds(), platform::RectCorner::topLeft | platform::RectCorner::topRight, {radius, radius});
            layer()->setMask(mask);
            // The mask clips the content by itself, so the corner radius and `masksToBounds` are
            // not needed on this path.
            return;
        }
        layer()->setCornerRadius(radius);
        break;
    case IAMPresentType::popUp:
        layer()->setCornerRadius(radius);
        break;
    case IAMPresentType::fullScreen:
        layer()->setCornerRadius(0);
        break;
    }
    // A corner radius alone rounds the layer's own background; this also clips the web view and
    // the overlays to it.
    layer()->setMasksToBounds(true);
}

// ---- loading ---------------------------------------------------------------------------------------

bool IAMContentView::loadLayout(StoryAssetsState state, const std::string& function) {
    // Several events call this without knowing which of them completes the conditions. False means
    // no load was started by this call, be it for a missing page file, unfinished assets or a load
    // already made or under way.
    if (!currentMessage_ || !webView()) return false;
    auto url = currentMessage_->htmlFileURL();
    if (!url) return false;
    if (layoutLoaded_ || layoutLoading_ || state != StoryAssetsState::complete) return false;
    // Set before the load starts: a load that fails at once runs `forgetPage`, and setting the
    // flag afterwards would leave it true and block the retry.
    layoutLoading_ = true;
    logMessage(KSVLogLevel::iam, "LoadFileURL (id: " + currentMessage_->serverID() + ")", function, __LINE__);
    // The page reads its own files only, not the rest of the cache folder.
    return host_->loadDocument(*url, contentPageFiles(*currentMessage_), function);
}

void IAMContentView::forgetPage() {
    // The slide lives inside the page, so its flags fall together with the page's; otherwise a new
    // page would be taken to show a slide already.
    layoutLoading_ = false;
    layoutLoaded_ = false;
    slideLoading_ = false;
    slideLoaded_ = false;
}

// The page is gone or never came: nothing of it or of its slide counts as loaded, so that the
// refresh button loads it again.
void IAMContentView::pageDidFailLoading(const std::string& function, const std::string& reason) {
    logError(KSVLogLevel::iam, "The message page failed to load (id: " + currentMessage_->serverID() + "): " + reason,
             function, __LINE__);
    // Cleared before the failure callback runs, so that code called from there already sees an
    // unloaded page.
    forgetPage();
    showRefreshState("IAM page load Failure", function);
}

// The page went with its process: it loads again as the refresh button would load it.
void IAMContentView::pageShouldReload() {
    forgetPage();
    if (!overlays().isLoadingShowing()) overlays().showLoading();
    // When the shared assets are not complete at this moment nothing loads, and a later event or
    // the refresh button starts it.
    loadLayout(StoryAssetsManager::shared().state(), "webViewWebContentProcessDidTerminate(_:)");
}

// The page reloads itself: the new document reports itself ready and gets its card as the first did.
void IAMContentView::pageWillShowItsOwnDocument() {
    forgetPage();
    // Marks the page's own reload as a load under way, which keeps `loadLayout` from starting a
    // second one. With `layoutLoaded_` false, the next ready report is accepted by `renderReady`.
    layoutLoading_ = true;
}

const ContentProtocol* IAMContentView::pageContent() const { return currentMessage_.get(); }

void IAMContentView::showFirstSlide(const std::string& function) {
    if (!currentMessage_ || currentMessage_->slides().empty()) return;
    // Stays true until the page reports the slide loaded, the page is forgotten or the user
    // retries. While it is true the other events do not send the slide again.
    slideLoading_ = true;
    slideLoaded_ = false;
    // The placeholders are filled in at each sending, so a retry uses the values of that moment.
    const std::string html = placehoildersReplace(currentMessage_->slides().front().html);
    evaluate(IAMScriptBridge::showSlideScript(html));
    logMessage(KSVLogLevel::iam, "ShowSlide (id: " + currentMessage_->serverID() + ")", function, __LINE__);
}

void IAMContentView::showRefreshState(const std::string& text, const std::string& function) {
    // The callback may drop itself (the off-screen render ends).
    if (auto failure = IAMRenderFailure) failure(text);
    if (overlays().isLoadingShowing()) overlays().dismissLoading(false, currentMessage_->serverID(), KSVLogLevel::iam, function);
    overlays().showRefresh();
}

void IAMContentView::evaluate(const std::string& script) { host_->evaluate(script); }

// ---- content cache and shared assets ---------------------------------------------------------------

void IAMContentView::storyContentComplete(const std::string& contentID) {
    if (!isMine(contentID)) return;
    loadLayout(StoryAssetsManager::shared().state(), "storyContentComplete(contentID:)");
}

void IAMContentView::startCacheComplete(const std::string& contentID) {
    if (!isMine(contentID)) return;
    // A message without slides has nothing to show, so its completed cache counts as a failure.
    if (currentMessage_->slides().empty()) {
        storyCacheFailure(contentID);
        return;
    }
    // When the cache completes before the page is ready nothing is sent here; `renderReady` then
    // finds the resources and sends the slide.
    if (slideLoaded_ || !layoutLoaded_ || slideLoading_ || !webView()) return;
    // The pre-cacher has the resources; their keys become the cached files' URLs.
    currentMessage_->resolveCachedResources(0);
    showFirstSlide("startCacheComplete(contentID:)");
}

void IAMContentView::resourceCacheComplete(const std::string& contentID, const std::shared_ptr<Resource>& resource) {
    if (!isMine(contentID) || !resource) return;
    auto url = resource->cachedFileURL();
    // A resource without a cached file has no URL to give the page, and kinds other than images
    // are not announced to it.
    if (!url || fromRawResourceKind(resource->type) != ResourceKind::image) return;
    evaluate(IAMScriptBridge::loadHiddenImageScript(url->absoluteString()));
}

void IAMContentView::storyCacheFailure(const std::string& contentID) {
    if (!isMine(contentID)) return;
    showRefreshState("IAM cache Failure", "storyCacheFailure(contentID:)");
}

void IAMContentView::cardCacheFailure(const std::string& contentID, std::int64_t) {
    if (!isMine(contentID)) return;
    showRefreshState("IAM card cache Failure", "cardCacheFailure(contentID:index:)");
}

void IAMContentView::assetsManagerUpdate(StoryAssetsState state) {
    if (!currentMessage_) return;
    // The state that came with the event is used, not the manager's current one. States other than
    // complete and failure leave the overlay as it is and wait for the next update.
    if (loadLayout(state, "assetsManagerUpdate(_:)")) return;
    if (state == StoryAssetsState::failure) showRefreshState("IAM AssetsManager Failure", "assetsManagerUpdate(_:)");
}

void IAMContentView::storyAssetFailure() { showRefreshState("IAM AssetsManager Failure", "storyAssetFailure()"); }

// The retry starts again whatever has not completed: the page, the first slide, the shared
// assets and the message's content.
void IAMContentView::refreshTouch(platform::Control&) {
    overlays().dismissRefresh(false);
    if (!overlays().isLoadingShowing()) overlays().showLoading();
    if (tornDown_) return;
    // A page file still on its way is not asked for twice.
    if (!layoutLoaded_ && !host_->isLoadingDocument()) layoutLoading_ = false;
    // A slide that was sent but not reported loaded would otherwise block the retry. Example: page
    // loaded, slide loading. The flag is cleared here, `loadLayout` declines because the page is
    // loaded, and the slide is sent again below if its resources are cached.
    if (!slideLoaded_) slideLoading_ = false;
    StoryAssetsManager::shared().checkingAssets();
    loadLayout(StoryAssetsManager::shared().state(), "refreshTouch(_:)");
    if (layoutLoaded_ && !slideLoaded_ && !slideLoading_ && currentMessage_->resolveCachedResources(0))
        showFirstSlide("refreshTouch(_:)");
    // Asks for the content as well, since the missing piece may be the page file or a resource
    // that the steps above could not find.
    if (auto reader = delegate_.lock()) reader->retryContent();
}

// ---- the bridge's steps ------------------------------------------------------------------------------

void IAMContentView::renderReady() {
    logMessage(KSVLogLevel::iam, "IAMRenderReady (id: " + currentMessage_->serverID() + ")",
               "userContentController(_:didReceive:)", __LINE__);
    // A repeated ready report from the same document stops here, so the first slide is not sent
    // twice.
    if (layoutLoaded_) return;
    layoutLoaded_ = true;
    layoutLoading_ = false;
    auto options = Kestrevane::shared().localOptions();
    // Evaluated ahead of the slide, so the variables are handed over before the slide's HTML.
    if (!options.empty()) evaluate(IAMScriptBridge::clientVariablesScript(options));
    // With resources still missing the slide is left to `startCacheComplete`.
    if (currentMessage_->resolveCachedResources(0) && !slideLoaded_ && !slideLoading_)
        showFirstSlide("userContentController(_:didReceive:)");
}

void IAMContentView::slideDidLoad() {
    const std::string function = "userContentController(_:didReceive:)";
    logMessage(KSVLogLevel::iam, "IAM (id: " + currentMessage_->serverID() + ")", function, __LINE__);
    // Set before `recordShowWhenVisible`, which tests it.
    slideLoaded_ = true;
    slideLoading_ = false;
    overlays().dismissLoading(true, currentMessage_->serverID(), KSVLogLevel::iam, function);
    overlays().dismissRefresh(true);
    recordShowWhenVisible();
    // Called through a copy, because an off-screen render empties `IAMRenderReady` from inside
    // this very call.
    if (auto ready = IAMRenderReady) ready();
    // Tested again because the callback may have changed the view's state. After an off-screen
    // render the web view is back in this view by now, so the slide starts in its final place.
    if (slideLoaded_ && webView()) evaluate(IAMScriptBridge::slideStartScript());
}

void IAMContentView::openLink(const std::string& target, ActionType action) {
    // Copied out now, so the queued event needs neither the view nor the message, even if the
    // action callback below closes them.
    const auto data = currentMessage_->iamData();
    platform::MainQueue::shared().async([data, target] {
        Kestrevane::shared().inAppMessagesEvent(KSVEvent::IAMessage{KSVEvent::IAMessage::ClickOnButton{data, target}});
    });
    if (auto callback = Kestrevane::shared().onActionWith) callback(target, action, std::nullopt);
}

void IAMContentView::openPostedLink(const std::string& target, ActionType action) {
    if (host_->linkGoesOn(target, PageHost::LinkRoad::message)) openLink(target, action);
}

void IAMContentView::recordStatisticEvent(const std::string& name, const nlohmann::json& data,
                                          const nlohmann::json* devPayload) {
    const auto& messageID = currentMessage_->serverID();
    // The payload gets the shared iteration id, an event id of its own and the whole milliseconds
    // since the last "open".
    IAMStatisticManager::shared().addEvent(
        name,
        IAMScriptBridge::statisticPayload(data, iterationID_, newMessageEventID(),
                                          static_cast<std::int64_t>(periodMilliseconds())),
        messageID);
    if (!devPayload) return;
    // The event value is built in the capture, while `devPayload` still points at the caller's
    // data; the queued closure does not touch that pointer.
    platform::MainQueue::shared().async([value = KSVEvent::IAMessage::Value{KSVEvent::IAMessage::WidgetEvent{
                                             currentMessage_->iamData(), name, PageScriptRoutes::userInfoOf(*devPayload)}}] {
        Kestrevane::shared().inAppMessagesEvent(KSVEvent::IAMessage{value});
    });
}

void IAMContentView::recordShowWhenVisible() {
    // Called both when the message opens and when the slide loads; the first call finds one
    // condition missing and returns, the second records the show.
    if (showRecorded_ || !onScreen_ || !slideLoaded_) return;
    showRecorded_ = true;
    LocalDataManager::shared().markMessageShown(currentMessage_->serverID());
}

// ---- statistics --------------------------------------------------------------------------------------

double IAMContentView::periodMilliseconds() const {
    // Uptime is in seconds: 2.3457 s gives 2345.7 and is floored to 2345. A zero or negative
    // difference counts as 0.
    double elapsed = (platform::Clock::shared().uptime() - openTime_) * 1000;
    return elapsed > 0 ? std::floor(elapsed) : 0;
}

void IAMContentView::sendOpen(const std::string& eventID) {
    IAMStatisticManager::shared().addEvent(
        "open", {{"ii", iterationID_}, {"ei", eventID}, {"si", "0"}, {"st", "1"}}, currentMessage_->serverID());
    periodOpen_ = true;
    // Restarts the measurement, so the length in "close" covers this period alone and not the time
    // in the background before it.
    openTime_ = platform::Clock::shared().uptime();
}

void IAMContentView::messageOpened() {
    // A second call, or one after `tearDown`, sends nothing; `tornDown_` is not reset, so a closed
    // view cannot be opened again.
    if (onScreen_ || tornDown_ || !currentMessage_) return;
    onScreen_ = true;
    // In this first "open" the event id equals the iteration id; `sendOpenStatistic` draws a new
    // one for each later period.
    sendOpen(iterationID_);
    recordShowWhenVisible();
}

void IAMContentView::sendOpenStatistic() {
    if (!onScreen_ || periodOpen_ || controllerShowing_ || !currentMessage_) return;
    sendOpen(newMessageEventID());
}

void IAMContentView::sendCloseStatistic() {
    if (!periodOpen_ || !currentMessage_) return;
    // Cleared at once, so going to the background and then being torn down yields one "close", not
    // two.
    periodOpen_ = false;
    // The cast to an integer matters: std::to_string on the double would write "2345.000000" where
    // "2345" is meant.
    IAMStatisticManager::shared().addEvent("close",
                                           {{"ii", iterationID_},
                                            {"ei", newMessageEventID()},
                                            {"d", std::to_string(static_cast<std::int64_t>(periodMilliseconds()))},
                                            {"si", "0"},
                                            {"st", "1"}},
                                           currentMessage_->serverID());
}

void IAMContentView::enterBackground(const platform::Notification&) { sendCloseStatistic(); }

void IAMContentView::enterForeground(const platform::Notification&) { sendOpenStatistic(); }

void IAMContentView::handleSwipeUp() {
    if (!webView() || !slideLoaded_ || !layoutLoaded_) return;
    // Remains true until the page answers that the swipe found no link (`swipeUpAnswered`).
    swipeHappened_ = true;
    setUserInteractionEnabled(true);
    evaluate(IAMScriptBridge::swipeUpScript());
}

// ---- tear-down ---------------------------------------------------------------------------------------

void IAMContentView::tearDown() {
    sendCloseStatistic();
    // Without this a later `sendOpenStatistic` could start a new period on a closed message.
    onScreen_ = false;
    tornDown_ = true;
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Emptied so that the destructor does not remove the same tokens again.
    observers_.clear();
    delegate_.reset();
    // The page is told to stop, then unhooked; the web view stays in place.
    evaluate(IAMScriptBridge::slideStopScript());
    host_->detachWebView();
}

// ---- platform delegates ----------------------------------------------------------------------------

void IAMContentView::setDocumentDirection(platform::WebView& webView) {
    webView.evaluateJavaScript(IAMScriptBridge::documentDirectionScript(Kestrevane::shared().isRightToLeft()));
}

void IAMContentView::pageDidPostMessage(const platform::ScriptMessage& message) {
    // The steps behind the dispatch use `currentMessage_` without testing it and rely on this
    // check. Messages that arrive after `tearDown` are dropped here too.
    if (tornDown_ || !currentMessage_) return;
    IAMScriptBridge::table().dispatch(*this, message);
}

// The direction is an attribute of the document, so each newly loaded one needs it set again.
void IAMContentView::pageDidFinishLoading(platform::WebView& webView) { setDocumentDirection(webView); }

} // namespace kestrevane
