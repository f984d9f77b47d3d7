#pragma once
// One banner of a carousel: a web view that loads the banner's cached page, is fed its first
// slide, plays it muted and answers its script messages (BannerScriptBridge.h), with a loading
// overlay until the slide reports itself loaded and a refresh overlay when content or assets
// fail. A carousel cell owns one view and reuses it for whatever banner it shows next.
//
// What the carousel may rely on:
// - The page file is loaded once per banner shown, as soon as it is on disk and the shared
//   assets are complete (creation, `update`, the cache events "content" and "card", assets
//   complete). Its first slide is sent once the page is ready to render and every file of the
//   slide is cached (at "storyRenderReady", else at the cache event "full").
// - Playback: `bannerState` follows the page's timeline (play, pause, stop; any other text is
//   stop). `setActive(true)`: a playing page is left alone, a paused one resumed, a stopped
//   one started (when its slide is loaded) or, once it asked to move on ("storyShowNext"),
//   restarted. An ended banner whose first slide lost a file from the cache waits under the
//   loading overlay, still ended, and restarts when the cache event "full" tells the file is
//   back. `setActive(false)` pauses an active playing page. `stopBanner` stops a
//   playing or paused page. Touches are on exactly while active.
// - Cache events for another banner are ignored. Failures (content, a slide, the shared
//   assets, an asset the page could not get, a page file that failed to load) show the refresh
//   overlay once; its button swaps it for the loading overlay and tries again what never
//   completed: the page file is loaded again, the first slide sent again.
// - `resetForReuse()` forgets everything of the banner shown (loading flags, playback state,
//   the ended mark) and blanks the page; `tearDown()` leaves no handler, timer, callback or
//   delegate behind, and the page's video reads under way stop answering. Script texts are fixed texts; every text placed between quotes in them is
//   escaped as a script string literal.
//
// Main thread only; every closure handed to other objects holds the view weakly.
//
// The page host (PageHost.h) keeps the page to the library's rules: nothing but the banner's
// page loads in the view, the bridge answers only that page, a person's link goes to
// `onActionWith` as a clicked link does, and a page that loses its content process loads again
// (once; a second loss soon after shows the refresh overlay).
//
// Renames C++ forces: the refresh action keeps its selector name without the colon
// (`refreshTouch`).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/slide/PageHost.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"

namespace kestrevane {

namespace platform {
class ActivityIndicatorView;
class Control;
class Timer;
class WebView;
} // namespace platform

class AssetsSchemeHandler;
class BannerCacheManager;
class CSPlaceholderView;
class KSVBanner;
class Resource;
class TimelineManager;
class VODAssetsSchemeHandler;

/// Playback state of a banner page; `fromRaw` gives none for any other text.
enum class BannerViewState { play, pause, stop };
std::string rawValue(BannerViewState state);
std::optional<BannerViewState> fromRawBannerViewState(const std::string& raw);

/// Declared for hosts that subclass nothing; no type adopts it.
class KSVBannerContentViewDelegate {
public:
    virtual ~KSVBannerContentViewDelegate() = default;
};

class KSVBannerContentView : public platform::View, public PageHostClient {
public:
    /// The 25 script-message names the page may post, in registration order.
    static const std::vector<std::string>& scriptsHandlers();

    /// A view for `banner` with its web view, overlays (the loading one shown) and timeline;
    /// the page file loads at once when it can.
    static std::shared_ptr<KSVBannerContentView> create(std::shared_ptr<KSVBanner> banner,
                                                        std::shared_ptr<BannerCacheManager> cacheManager,
                                                        const platform::Rect& frame);
    ~KSVBannerContentView() override;

    // ---- set by the carousel -------------------------------------------------------------------
    std::weak_ptr<KSVBannerContentViewDelegate> delegate;
    std::shared_ptr<BannerCacheManager> cacheManager;
    /// The carousel treats this banner as the active one.
    bool isActive = false;
    /// The target of a clicked link (the host's action while the banner is active).
    std::function<void(const std::string&)> onActionWith;
    std::int64_t storyTime = 0;
    std::int64_t slideTime = 0;
    bool needTimer = false;
    /// Each time the page reports its slide loaded.
    std::function<void()> KSVBannerReady;
    /// With a failure text when content or assets fail.
    std::function<void(const std::string&)> KSVBannerFailure;
    /// Asks the carousel to advance.
    std::function<void()> showNext;
    /// Installed by the cell; never called.
    std::function<void()> showPrev;
    /// The page reports its slide started (the carousel's show tracking).
    std::function<void()> contentLoaded;
    BannerViewState bannerState = BannerViewState::stop;
    /// The page asked to move on; the next activation restarts it.
    bool isBannerEnded = false;

    // ---- state -----------------------------------------------------------------------------------
    const std::shared_ptr<KSVBanner>& currentBanner() const { return currentBanner_; }
    bool slideLoaded() const { return slideLoaded_; }
    bool slideLoading() const { return slideLoading_; }
    bool layoutLoaded() const { return layoutLoaded_; }
    bool layoutLoading() const { return layoutLoading_; }
    /// Identifies this view in banner statistics ("ii").
    const std::string& iterationID() const { return iterationID_; }
    const std::shared_ptr<platform::WebView>& webView() const;
    std::shared_ptr<CSPlaceholderView> placeholder() const { return host_->placeholder(); }
    std::shared_ptr<CSPlaceholderView> refreshPlaceholder() const { return host_->refreshPlaceholder(); }
    std::shared_ptr<platform::Button> refreshButton() const { return host_->refreshButton<platform::Button>(); }
    const std::shared_ptr<platform::ActivityIndicatorView>& bufferingIndicatior() const { return bufferingIndicatior_; }
    const std::shared_ptr<TimelineManager>& timelineManager() const { return timelineManager_; }
    std::shared_ptr<AssetsSchemeHandler> assetsSchemeHandler() const;
    std::shared_ptr<VODAssetsSchemeHandler> vodAssetsSchemeHandler() const;

    // ---- operations ------------------------------------------------------------------------------
    void layoutSubviews() override;
    /// Shows another banner in this view: deactivated, its background, its page file loaded.
    void update(const std::shared_ptr<KSVBanner>& banner);
    void setActive(bool active);
    /// "story_slide_stop" with the flag while the page plays or is paused (the state is left
    /// to the caller).
    void stopBanner(bool prepareForRestart);
    void resetForReuse();
    void tearDown();
    void showBuffering(bool show);
    /// Evaluates `script` in the page, without completion (nothing without a web view).
    void evaluate(const std::string& script);
    /// Evaluates scripts in the page while the view lives (answers that come later).
    std::function<void(const std::string&)> scriptSink() const;

    // ---- the carousel's content cache and the shared assets (other banners' ids are ignored) ---
    void storyContentComplete(const std::string& contentID);
    void cardCacheComplete(const std::string& contentID, std::int64_t index);
    /// The first slide's files are cached: the slide is sent (a banner without slides fails).
    void fullCacheComplete(const std::string& contentID);
    /// A cached "image" resource is handed to the page with "load_hidden_image".
    void resourceCacheComplete(const std::string& contentID, const std::shared_ptr<Resource>& resource);
    void storyCacheFailure(const std::string& contentID);
    void cardCacheFailure(const std::string& contentID, std::int64_t index);
    void assetsManagerUpdate(StoryAssetsState state);
    void storyAssetFailure();
    void refreshTouch(platform::Control& sender);
    void pageAssetDidFail() override { storyAssetFailure(); }
    std::shared_ptr<const void> pageLifeline() const override { return weak_from_this().lock(); }
    /// The page plays the media of the banner it shows.
    const ContentProtocol* pageContent() const override;
    /// The page's text direction follows the library's language.
    void pageDidFinishLoading(platform::WebView& webView) override;
    /// The page file did not load: the refresh overlay, and the page may load again.
    void pageDidFailLoading(const std::string& function, const std::string& reason) override;
    /// The page lost its content process: it loads again under the loading overlay.
    void pageShouldReload() override;
    void pageWillShowItsOwnDocument() override;

    // ---- the page's reports (BannerScriptBridge.h dispatches them) -----------------------------
    void pageDidPostMessage(const platform::ScriptMessage& message) override;
    /// "storyRenderReady": the host's client variables and the first slide, once.
    void renderReady();
    /// "storyLoaded": overlays off, `KSVBannerReady`, and an active banner starts.
    void slideDidLoad();
    /// "storyStarted": the show is recorded for the carousel's frequency rule.
    void slideDidStart();
    /// A link of the page: the host's event on the next turn, the view's action callback now.
    void openLink(const std::string& target);
    /// A link the page's message names: as `openLink`, unless a person's tap on it went there
    /// already (see `PageHost::linkGoesOn`).
    void openPostedLink(const std::string& target);
    /// A person's link in the page goes where the banner's links go (`openLink`).
    void pageDidActivateLink(const std::string& link) override { openLink(link); }
    /// "updateTimeline": the clock, the buffering indicator and the error state. False without
    /// a timeline.
    bool applyTimeline(const TimelineReport& report);
    /// "storyShowNext": an active banner ends and the carousel advances.
    void pageAskedForNext();


    struct Token {
    private:
        Token() = default;
        friend class KSVBannerContentView;
    };
    KSVBannerContentView(Token, std::shared_ptr<KSVBanner> banner, std::shared_ptr<BannerCacheManager> cacheManager,
                         const platform::Rect& frame);

private:
    std::weak_ptr<KSVBannerContentView> weakSelf();
    void setup();
    void applyBackground();
    void createWebView();
    void createTimelineManager();
    void loadLayout(const char* function, std::optional<StoryAssetsState> assets = std::nullopt);
    void showFirstSlide(const char* function);
    void dismissLoadingOverlay(bool animated, const char* function);
    void showRefreshState(const std::string& text);
    /// Nothing of the page counts as loaded: it loads afresh.
    void forgetPage();
    void startBanner();
    void resumeBanner();
    void restartBanner();
    void cancelFailureTimer();
    bool isCurrent(const std::string& contentID) const;
    PageOverlays& overlays() const { return *host_->overlays(); }

    std::unique_ptr<PageHost> host_;
    std::shared_ptr<KSVBanner> currentBanner_;
    bool slideLoaded_ = false;
    bool slideLoading_ = false;
    bool layoutLoaded_ = false;
    bool layoutLoading_ = false;
    /// An ended banner could not restart for a missing file of its first slide.
    bool restartWaitsForFiles_ = false;
    std::string iterationID_;
    std::shared_ptr<platform::Timer> failureTimer_;
    std::shared_ptr<platform::ActivityIndicatorView> bufferingIndicatior_;
    std::shared_ptr<TimelineManager> timelineManager_;
};

} // namespace kestrevane
