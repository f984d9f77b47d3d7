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
// Renames C++ forces: the platform delegates' overloads take the names of the platform layer
// (`webViewDidFinish`, `webViewDidReceive`); the notification and touch targets keep their
// selector names without the colon. The render callbacks keep their names
// (`IAMRenderReady`, `IAMRenderFailure`).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/messages/IAMContentViewDelegate.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"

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

class IAMContentView : public platform::View,
                       public platform::NavigationDelegate,
                       public platform::ScriptMessageHandler,
                       public platform::ScrollViewDelegate {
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
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<CSPlaceholderView>& placeholder() const { return placeholder_; }
    const std::shared_ptr<CSPlaceholderView>& refreshPlaceholder() const { return refreshPlaceholder_; }
    const std::shared_ptr<CustomIconButton>& refreshButtonView() const { return refreshButtonView_; }
    std::shared_ptr<AssetsSchemeHandler> assetsSchemeHandler() const { return assetsSchemeHandler_.lock(); }
    std::shared_ptr<VODAssetsSchemeHandler> vodAssetsSchemeHandler() const { return vodAssetsSchemeHandler_.lock(); }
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
    void storyContentComplete(const std::string& contentID);
    void startCacheComplete(const std::string& contentID);
    void resourceCacheComplete(const std::string& contentID, const std::shared_ptr<Resource>& resource);
    void storyCacheFailure(const std::string& contentID);
    void cardCacheFailure(const std::string& contentID, std::int64_t index);
    void assetsManagerUpdate(StoryAssetsState state);
    void storyAssetFailure();

    /// "document.documentElement.dir='rtl'" (or 'ltr') in `webView`, after the library's
    /// language.
    static void setDocumentDirection(platform::WebView& webView);

    // ---- platform --------------------------------------------------------------------------------
    /// Rounds the corners after the message's kind (see IAMContentView.cpp).
    void layoutSubviews() override;
    /// The bridge's messages; the bridge's message table handles them.
    void userContentController(platform::UserContentController& controller,
                               const platform::ScriptMessage& message) override;
    void webViewDidFinish(platform::WebView& webView, const platform::Navigation& navigation) override;
    /// The page file could not be loaded, or its process ended: the refresh overlay.
    void webViewDidFail(platform::WebView& webView, const platform::Navigation& navigation,
                        const platform::WebError& error) override;
    void webViewDidFailProvisionalNavigation(platform::WebView& webView, const platform::Navigation& navigation,
                                             const platform::WebError& error) override;
    void webViewWebContentProcessDidTerminate(platform::WebView& webView) override;
    /// Answered off the main thread with the library's server-trust and pinning rule.
    void webViewDidReceive(platform::WebView& webView, const platform::URLAuthenticationChallenge& challenge,
                           ChallengeCompletion completionHandler) override;
    std::shared_ptr<platform::View> viewForZooming(platform::ScrollView& scrollView) override;

    struct Token {
    private:
        Token() = default;
        friend class IAMContentView;
    };
    IAMContentView(Token, std::shared_ptr<IAMessage> message, const platform::Rect& frame);

private:
    friend struct IAMScriptBridge;

    std::weak_ptr<IAMContentView> weakSelf();
    void setupBackground();
    void createWebView();
    void setupPlaceholders();
    /// Lets go of the scheme handlers, the video reads under way cancelled.
    void releaseHandlers();
    void showLoadingOverlay();
    void registerObservers();
    /// Starts loading the page file when it is cached, nothing is loaded or loading and the
    /// shared assets are `state` complete. True when it started.
    bool loadLayout(StoryAssetsState state, const std::string& function);
    void layoutLoadFailed(const std::string& function, const std::string& reason);
    void showFirstSlide(const std::string& function);
    void showRefreshState(const std::string& text, const std::string& function);
    void recordShowWhenVisible();
    void sendOpen(const std::string& eventID);
    void evaluate(const std::string& script);
    double periodMilliseconds() const;
    bool isMine(const std::string& contentID) const;

    // bridge steps
    void renderReady();
    void slideDidLoad();

    std::shared_ptr<IAMessage> currentMessage_;
    std::weak_ptr<IAMContentViewDelegate> delegate_;
    bool controllerShowing_ = false;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<CSPlaceholderView> placeholder_;
    std::shared_ptr<CSPlaceholderView> refreshPlaceholder_;
    std::shared_ptr<CustomIconButton> refreshButtonView_;
    bool swipeHappened_ = false;
    const std::string iterationID_;
    double openTime_ = 0;
    std::weak_ptr<AssetsSchemeHandler> assetsSchemeHandler_;
    std::weak_ptr<VODAssetsSchemeHandler> vodAssetsSchemeHandler_;
    bool slideLoaded_ = false;
    bool slideLoading_ = false;
    bool layoutLoaded_ = false;
    bool layoutLoading_ = false;

    std::optional<std::uint64_t> layoutNavigation_;
    bool onScreen_ = false;
    bool periodOpen_ = false;
    bool showRecorded_ = false;
    bool tornDown_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
};

} // namespace kestrevane
