// Loading the layout document (and making the web view for it), the loading and failure
// overlays, the failure timer and the recovery through the refresh button.
#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/models/ContentPageFiles.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/ui/LongPressGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/NSTimer.h"

namespace kestrevane {

bool CurrentStoryView::canLoadLayout() const {
    return displayPrepared_ && !layoutLoaded_ && !layoutLoading_ && currentStory_->htmlFileURL().has_value() &&
           StoryAssetsManager::shared().state() == StoryAssetsState::complete;
}

void CurrentStoryView::prepareForDisplay() {
    setupView();
    displayPrepared_ = true;
    if (canLoadLayout()) loadLayout("prepareForDisplay()");
}

void CurrentStoryView::makeWebView() {
    auto weak = weakSelf();
    auto self = strongSelf();
    const auto& web = host_->makeWebView(scriptsHandlers(), [this](const PageHost::WebViewParts& parts) {
        return CurrentStoryCreator::createWebView(container_, scriptsHandlers(), parts.handlers, parts.assets,
                                                  parts.media, bottomHeight_);
    });
    // Under the overlays, which stand over its place.
    container_->insertSubviewBelow(web, webViewArea_);
    auto press = std::make_shared<platform::LongPressGestureRecognizer>([weak](platform::GestureRecognizer& r) {
        if (auto page = weak.lock()) page->webLongTap(r);
    });
    press->setMinimumPressDuration(0.2);
    press->setDelegate(self);
    web->addGestureRecognizer(press);
    longPressGesture_ = press;
}

void CurrentStoryView::loadLayout(const std::string& function) {
    auto url = currentStory_->htmlFileURL();
    if (!url) return;
    if (!webView()) makeWebView();
    layoutLoading_ = true;
    logMessage(KSVLogLevel::reader, "LoadFileURL (id: " + currentStory_->serverID() + ")", function, __LINE__);
    // The page reads its own files only, not the rest of the cache folder.
    host_->loadDocument(*url, contentPageFiles(*currentStory_), function);
}

// The layout document is gone or never came: nothing of it or of its slides counts as loaded,
// so that the refresh button's retry loads it again and pushes its slide again.
void CurrentStoryView::pageDidFailLoading(const std::string& function, const std::string& reason) {
    logError(KSVLogLevel::reader,
             "The layout document failed to load (id: " + currentStory_->serverID() + "): " + reason, function,
             __LINE__);
    layoutLoading_ = false;
    layoutLoaded_ = false;
    slideLoading_ = false;
    slideLoaded_ = false;
    showFailurePresentation(FailureCompletion::rebuildAndStop);
}

// The layout document went with its process: it loads again, as the refresh button's retry
// would load it, and the slide the page was on is pushed again from its start.
void CurrentStoryView::pageShouldReload() {
    forgetDocument();
    if (!viewsBuilt_) return;
    if (!overlays().isLoadingShowing()) showLoadingPresentation({});
    // A page that does not come back shows its failure in time, as one that never loaded.
    if (isVisible_) startFailureTimer();
    if (canLoadLayout()) loadLayout("webViewWebContentProcessDidTerminate(_:)");
}

// The layout document reloads itself: the new one reports itself ready as the first did, and the
// slide the page was on is pushed again from its start.
void CurrentStoryView::pageWillShowItsOwnDocument() {
    forgetDocument();
    layoutLoading_ = true;
}

void CurrentStoryView::assetsManagerUpdate(StoryAssetsState state) {
    if (!currentStory_) return;
    if (!viewsBuilt_) {
        // Shown once the views are built.
        if (state == StoryAssetsState::failure) assetsFailedBeforeViews_ = true;
        return;
    }
    if (canLoadLayout()) {
        loadLayout("assetsManagerUpdate(_:)");
    } else if (state == StoryAssetsState::failure) {
        showFailurePresentation(FailureCompletion::rebuildAndStop);
    }
}

void CurrentStoryView::storyAssetFailure() {
    // A request of a web view the page has let go of is no longer the page's concern.
    if (!webView()) return;
    showFailurePresentation(FailureCompletion::rebuildAndStop);
}

void CurrentStoryView::showLoadingPresentation(std::function<void()> shown) {
    if (timelineManager_) timelineManager_->setTimeline(loadingForeground, loadingBackground);
    overlays().showLoading(std::move(shown));
}

void CurrentStoryView::dismissLoadingPlaceholder(bool animated, const std::string& function) {
    overlays().dismissLoading(animated, currentStory_->serverID(), KSVLogLevel::reader, function);
}

void CurrentStoryView::showFailurePresentation(FailureCompletion completion) {
    setupView();
    if (overlays().isLoadingShowing()) dismissLoadingPlaceholder(false, "showFailurePresentation()");
    if (overlays().isRefreshShowing()) return;
    if (timelineManager_) timelineManager_->setTimeline(loadingForeground, loadingBackground);
    auto weak = weakSelf();
    overlays().showRefresh([weak, completion] {
        auto page = weak.lock();
        if (!page) return;
        page->rebuildTopPanel();
        if (completion == FailureCompletion::rebuildAndStop) page->state_ = StoryViewState::stop;
    });
}

// A failed story can always be closed, even when the story forbids closing.
void CurrentStoryView::rebuildTopPanel() {
    // Asked for after the page let go of its views: the next build makes the panel.
    if (!viewsBuilt_) return;
    if (gradient_) gradient_->removeFromSuperview();
    if (closeButtonView_) closeButtonView_->removeFromSuperview();
    if (timersView_) timersView_->removeFromSuperview();
    setupTimeline(true);
}

bool CurrentStoryView::failureTimerRunning() const { return failureTimer_ && failureTimer_->isValid(); }

void CurrentStoryView::startFailureTimer() {
    if (failureTimer_) failureTimer_->invalidate();
    auto weak = weakSelf();
    failureTimer_ = NSTimer::schedule(NSTimer::Delay{failureDelay}, [weak](platform::Timer&) {
        if (auto page = weak.lock()) page->failureTimerFired();
    });
}

void CurrentStoryView::stopFailureTimer() {
    if (failureTimer_) failureTimer_->invalidate();
    failureTimer_.reset();
}

void CurrentStoryView::failureTimerFired() {
    stopFailureTimer();
    if (overlays().isLoadingShowing()) {
        dismissLoadingPlaceholder(false, "startFailureTimer()");
        setStoryTime(0);
        setSlideTime(0);
        setNeedTimer(true);
    }
    showFailurePresentation(FailureCompletion::rebuildOnly);
}

void CurrentStoryView::refreshTouch(platform::Control&) {
    overlays().dismissRefresh(false);
    if (!overlays().isLoadingShowing()) {
        showLoadingPresentation({});
    } else if (timelineManager_) {
        timelineManager_->setTimeline(loadingForeground, loadingBackground);
    }
    // The retry starts afresh what never completed: a layout document that never reported
    // itself ready is loaded again, a slide that never loaded is pushed again.
    if (!layoutLoaded_) layoutLoading_ = false;
    if (!slideLoaded_) slideLoading_ = false;
    if (canLoadLayout()) loadLayout("refreshTouch(_:)");
    auto reader = delegate_.lock();
    if (!reader) return;
    StoryAssetsManager::shared().checkingAssets();
    if (auto index = reader->storyIndex()) CacheManager::shared().startCaching(*index, reader->cacheEventHandler());
}

} // namespace kestrevane
