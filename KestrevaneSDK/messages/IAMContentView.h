#pragma once
// The view that shows one in-app message: its web view loads the message page from the file
// cache, a loading overlay covers it until the page reports its slide loaded, a refresh
// overlay replaces it when content or assets fail, the page gets its first slide and the
// images that arrive later, and the page's script messages are answered (IAMScriptBridge.h).
//
// What the reader may rely on:
// - Made with `create` (or `IAMContentCreator::makeContentView`); the reader sets `delegate`,
//   forwards the content cache's and the shared assets' events, calls `messageOpened()` once
//   the message is on screen and `tearDown()` before it drops the view. Main thread only;
//   closures the view hands out hold it weakly.
// - The page file is loaded at most once at a time: when the page file is cached and the
//   shared assets are complete, at creation or at the first event that finds them so. A load
//   that fails shows the refresh overlay; the refresh button retries whatever has not
//   completed (the page, the first slide, the shared assets, the content through the
//   delegate's `retryContent()`).
// - The first slide is sent once the page reported itself ready and the slide's resources are
//   cached; never while a slide is being sent or is loaded.
// - Visible periods: "open" is sent when the message comes on screen and when it comes back
//   (application active again, a reader over it gone); "close" ends a period that was opened,
//   never one that was not (a message rendered off screen, covered or in the background sends
//   nothing). "d" is the period's length in milliseconds on the clock's uptime.
// - The show time that drives the frequency limit is recorded once the slide has loaded and
//   the message is on screen, once per view: a page rendered off screen whose show is then
//   refused does not use up a message shown once only.
// - `tearDown()` leaves no observer, script-message handler or delegate behind, and the page's
//   video reads under way stop answering (so does freeing the view); the web view stays in
//   place.
//
// - The page host (PageHost.h) keeps the page to the library's rules: nothing but the message's
//   page loads in the view, the bridge answers only that page, a person's link goes to the
//   host's action callback as a clicked link does, and a page that loses its content process
//   loads again (once; a second loss soon after shows the refresh overlay, and fails an
//   off-screen render).
//
// Renames C++ forces: the notification and touch targets keep their selector names without the
// colon. The render callbacks keep their names (`IAMRenderReady`, `IAMRenderFailure`).
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/messages/IAMContentViewDelegate.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/slide/PageHost.h"
#include "KestrevaneSDK/util/CustomIconButton.h"

namespace kestrevane {

namespace platform {
class WebView;
}

class AssetsSchemeHandler;
class CSPlaceholderView;
class CustomIconButton;
class IAMessage;
class Resource;
class VODAssetsSchemeHandler;

class IAMContentView : public platform::View, public PageHostClient {
public:
    /// The 22 script message names the page may post, in registration order.
    static const std::vector<std::string>& scriptsHandlers();

    /// The view for `message`, its web view, overlays and observers in place; the page loads
    /// at once when it can (see above).
    static std::shared_ptr<IAMContentView> create(std::shared_ptr<IAMessage> message, const platform::Rect& frame);
    ~IAMContentView() override;

    // ---- set by the reader ---------------------------------------------------------------------
    std::shared_ptr<IAMContentViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<IAMContentViewDelegate>& delegate) { delegate_ = delegate; }
    bool controllerShowing() const { return controllerShowing_; }
    void setControllerShowing(bool showing) { controllerShowing_ = showing; }
    /// Called each time the page reports its slide loaded.
    std::function<void()> IAMRenderReady;
    /// Called with a failure text when the content cannot be shown.
    std::function<void(const std::string&)> IAMRenderFailure;

    // ---- state -----------------------------------------------------------------------------------
    const std::shared_ptr<IAMessage>& currentMessage() const { return currentMessage_; }
    const std::shared_ptr<platform::WebView>& webView() const { return host_->webView(); }
    std::shared_ptr<CSPlaceholderView> placeholder() const { return host_->placeholder(); }
    std::shared_ptr<CSPlaceholderView> refreshPlaceholder() const { return host_->refreshPlaceholder(); }
    std::shared_ptr<CustomIconButton> refreshButtonView() const { return host_->refreshButton<CustomIconButton>(); }
    std::shared_ptr<AssetsSchemeHandler> assetsSchemeHandler() const { return host_->assetsSchemeHandler(); }
    std::shared_ptr<VODAssetsSchemeHandler> vodAssetsSchemeHandler() const { return host_->vodAssetsSchemeHandler(); }
    bool swipeHappened() const { return swipeHappened_; }
    const std::string& iterationID() const { return iterationID_; }
    bool slideLoaded() const { return slideLoaded_; }
    bool slideLoading() const { return slideLoading_; }
    bool layoutLoaded() const { return layoutLoaded_; }
    bool layoutLoading() const { return layoutLoading_; }
    /// True between `messageOpened()` and `tearDown()`.
    bool isOnScreen() const { return onScreen_; }

    // ---- the reader's calls ----------------------------------------------------------------------
    /// The message is on screen: "open" (its "ei" is the iteration id), and the show time when
    /// the slide has loaded already. Once per view.
    void messageOpened();
    /// "close" for an open period, observers, delegate and script handlers removed, the slide
    /// stopped.
    void tearDown();
    /// Ends the visible period ("close"), when one is open.
    void sendCloseStatistic();
    /// Starts a visible period ("open" with a fresh "ei") while the message is on screen,
    /// uncovered and no period is open.
    void sendOpenStatistic();
    void enterBackground(const platform::Notification& notification);
    void enterForeground(const platform::Notification& notification);
    /// A swipe up on the message: passed to a loaded page.
    void handleSwipeUp();
    void refreshTouch(platform::Control& sender);

    // ---- content cache and shared assets (each ignores another content id) -----------------------
    /// The page plays the media of its message's slides.
    const ContentProtocol* pageContent() const override;
    void storyContentComplete(const std::string& contentID);
    void startCacheComplete(const std::string& contentID);
    void resourceCacheComplete(const std::string& contentID, const std::shared_ptr<Resource>& resource);
    void storyCacheFailure(const std::string& contentID);
    void cardCacheFailure(const std::string& contentID, std::int64_t index);
    void assetsManagerUpdate(StoryAssetsState state);
    void storyAssetFailure();
    void pageAssetDidFail() override { storyAssetFailure(); }
    std::shared_ptr<const void> pageLifeline() const override { return weak_from_this().lock(); }
    void pageDidFinishLoading(platform::WebView& webView) override;
    /// The page file could not be loaded, or it was lost again soon after a reload: the
    /// refresh overlay.
    void pageDidFailLoading(const std::string& function, const std::string& reason) override;
    /// The page lost its content process: it loads again under the loading overlay.
    void pageShouldReload() override;
    void pageWillShowItsOwnDocument() override;

    /// "document.documentElement.dir='rtl'" (or 'ltr') in `webView`, after the library's
    /// language.
    static void setDocumentDirection(platform::WebView& webView);

    // ---- the page's reports (IAMScriptBridge.h dispatches them) ------------------------------------
    void pageDidPostMessage(const platform::ScriptMessage& message) override;
    /// "storyRenderReady": the host's client variables and the first slide, once.
    void renderReady();
    /// "storyLoaded": overlays off, the show recorded while on screen, `IAMRenderReady`, the
    /// slide started.
    void slideDidLoad();
    /// A link of the page: the host's `clickOnButton` event on the next turn, its action
    /// callback now.
    void openLink(const std::string& target, ActionType action);
    /// A link the page's message names: as `openLink`, unless a person's tap on it went there
    /// already (see `PageHost::linkGoesOn`).
    void openPostedLink(const std::string& target, ActionType action);
    /// A person's link in the page goes where the message's links go (`openLink`, a button).
    void pageDidActivateLink(const std::string& link) override { openLink(link, ActionType::button); }
    /// "storyStatisticEvent": the event with the view's payload keys, and the host's widget
    /// event when the page gave a developer payload.
    void recordStatisticEvent(const std::string& name, const nlohmann::json& data, const nlohmann::json* devPayload);
    /// "emptySwipeUp": the swipe found no link.
    void swipeUpAnswered() { swipeHappened_ = false; }
    /// Evaluates `script` in the page, without completion (nothing without a web view).
    void evaluate(const std::string& script);
    /// Evaluates scripts in the page while the view lives (answers that come later).
    std::function<void(const std::string&)> scriptSink() const { return host_->scriptSink(); }

    // ---- platform --------------------------------------------------------------------------------
    /// Rounds the corners after the message's kind (see IAMContentView.cpp).
    void layoutSubviews() override;


    struct Token {
    private:
        Token() = default;
        friend class IAMContentView;
    };
    IAMContentView(Token, std::shared_ptr<IAMessage> message, const platform::Rect& frame);

private:
    std::weak_ptr<IAMContentView> weakSelf();
    void setupBackground();
    void createWebView();
    void setupPlaceholders();
    void registerObservers();
    /// Starts loading the page file when it is cached, nothing is loaded or loading and the
    /// shared assets are `state` complete. True when it started.
    bool loadLayout(StoryAssetsState state, const std::string& function);
    /// Nothing of the page counts as loaded: it loads afresh.
    void forgetPage();
    void showFirstSlide(const std::string& function);
    void showRefreshState(const std::string& text, const std::string& function);
    void recordShowWhenVisible();
    void sendOpen(const std::string& eventID);
    double periodMilliseconds() const;
    bool isMine(const std::string& contentID) const;
    PageOverlays& overlays() const { return *host_->overlays(); }

    std::unique_ptr<PageHost> host_;
    std::shared_ptr<IAMessage> currentMessage_;
    std::weak_ptr<IAMContentViewDelegate> delegate_;
    bool controllerShowing_ = false;
    bool swipeHappened_ = false;
    const std::string iterationID_;
    double openTime_ = 0;
    bool slideLoaded_ = false;
    bool slideLoading_ = false;
    bool layoutLoaded_ = false;
    bool layoutLoading_ = false;

    bool onScreen_ = false;
    bool periodOpen_ = false;
    bool showRecorded_ = false;
    bool tornDown_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
};

} // namespace kestrevane
