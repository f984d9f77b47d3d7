#pragma once
// One page of the story reader: one story, played in a web view that loads the story's layout
// document, into which the slides are pushed one at a time as script calls. Around the web
// view: the row of progress bars with the close button, the bar of panel buttons (like,
// dislike, favourite, share, sound), a loading overlay and a failure overlay with a refresh
// button.
//
// What the reader may rely on:
// - Made with `create`; the reader then sets `delegate`, `storyGameDelegate`, `feedStories`,
//   `storyType`, `whence` and `readerSource`, forwards the content cache's events for the
//   page's story and calls `clearView()` before it drops the page. Everything runs on the
//   main thread; every closure the page hands to timers, overlays, caches and requests holds
//   it weakly and does nothing once it is gone.
// - Construction makes a black page that observes its notifications, nothing more: a reader
//   of many stories opens at the same cost whatever their number. The page's views (overlays,
//   progress bars, panel buttons) are built when the page first needs them: once the reader
//   asks for it (`prepareForDisplay()`), makes it visible, or the content cache reports the
//   page's story; until then the view accessors answer nothing. A page whose shared assets
//   reported a failure before its views were built shows the failure overlay when they are.
// - The web view is made when the page first needs it, never in construction: a reader of
//   many stories holds web views only for the pages near the current one. A page needs it
//   once the reader asks for it (`prepareForDisplay()`), makes it visible, or the content
//   cache reports the page's story; the web view is then made as soon as the layout document
//   can be loaded (story file cached, shared assets complete). Until then script texts go
//   nowhere.
// - A failed load of the layout document shows the failure overlay and leaves the page ready
//   to load it again: the refresh button's retry reloads it. A page whose web content process
//   ends loads its layout document again by itself and pushes the slide it was on; a second
//   loss soon after (PageHost::reloadWindow) shows the failure overlay instead.
// - The page host (PageHost.h) keeps the page to the library's rules: nothing but the layout
//   document loads in the view, the bridge answers only that document (and frames of its
//   origin), and a person's link goes to the reader as a slide's button link does.
// - Script texts are fixed texts (SlideScripts.h); every text placed between quotes in them
//   is escaped as a script string literal.
// - `storyTime` and `slideTime` are the milliseconds the story and the current slide have been
//   counted, read from the clock: the counters run between `startTimers()` and `stopTimers()`
//   while `needTimer` holds.
// - Slide lookups by position check their bounds: a story whose slide count disagrees with
//   its list of slides never reads outside the list.
// - `clearView()` leaves no observer, script-message handler, timer or delegate behind.
//
// Renames C++ forces: touch handlers keep their selector names without the colon
// (`likeTouch`, …). The two run-loop counter timers of the page are replaced by the
// clock-read counters above.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/core/SlideData.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/slide/GoodsViewDelegate.h"
#include "KestrevaneSDK/slide/PageHost.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"
#include "KestrevaneSDK/slide/StoryInput.h"
#include "KestrevaneSDK/slide/StoryInputDelegate.h"
#include "KestrevaneSDK/slide/StoryViewState.h"

namespace kestrevane {

namespace platform {
class ActivityIndicatorView;
class Control;
class StackView;
class Timer;
class WebView;
} // namespace platform

class AssetsSchemeHandler;
class CSPlaceholderView;
class CustomIconButton;
class FeedStories;
class GoodsView;
class IconViewProtocol;
class Resource;
struct Slide;
class Story;
class TimelineManager;
class TimersView;
class VODAssetsSchemeHandler;

class CurrentStoryView : public platform::View,
                         public PageHostClient,
                         public platform::GestureRecognizerDelegate,
                         public GoodsViewDelegate,
                         public StoryInputDelegate,
                         public GameStoryListener {
public:
    /// The script message names of the slide bridge, in the bridge's order.
    static const std::vector<std::string>& scriptsHandlers();
    /// The failure timer's delay, in seconds.
    static constexpr double failureDelay = 30;
    /// The colours of the progress bars while nothing is shown.
    static constexpr const char* loadingForeground = "#ffffffff";
    static constexpr const char* loadingBackground = "#ffffff50";

    /// A page for `story`, observing "storyUpdate", "soundUpdate" and the application's
    /// resign- and become-active notifications. It builds no views and makes no web view yet
    /// (see `prepareForDisplay()`).
    static std::shared_ptr<CurrentStoryView> create(std::shared_ptr<Story> story, std::string feed,
                                                    std::optional<PanelSettings> panelSettings,
                                                    const platform::Rect& frame);
    ~CurrentStoryView() override;

    // ---- set by the reader ---------------------------------------------------------------------
    std::shared_ptr<CurrentStoryViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CurrentStoryViewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<StoryGameDelegate> storyGameDelegate() const { return storyGameDelegate_.lock(); }
    void setStoryGameDelegate(const std::shared_ptr<StoryGameDelegate>& delegate) { storyGameDelegate_ = delegate; }
    std::shared_ptr<const FeedStories> feedStories() const { return feedStories_; }
    void setFeedStories(std::shared_ptr<const FeedStories> feed) { feedStories_ = std::move(feed); }
    StoryType storyType() const { return storyType_; }
    void setStoryType(StoryType type) { storyType_ = type; }
    const std::string& whence() const { return whence_; }
    void setWhence(std::string whence) { whence_ = std::move(whence); }
    StorySource readerSource() const { return readerSource_; }
    void setReaderSource(StorySource source) { readerSource_ = source; }

    /// Setting it runs the visibility change on every assignment (shown: timing, statistics,
    /// start or push of the slide, counters; hidden: slide stopped for a restart, counters and
    /// failure timer stopped).
    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool visible);
    /// The reader will soon show the page (it is the current page or beside it): its views are
    /// built now, and from now on the page makes its web view and loads its layout document as
    /// soon as it can (at once when the story file and the shared assets are ready, else when
    /// they arrive). Calling it again does nothing more. Becoming visible and the content
    /// cache's reports for the page's story count as such a request too.
    void prepareForDisplay();
    /// The reader has moved away from the page (it is neither the current page nor beside it):
    /// the page lets go of its web view and of the views built around it, and is again as
    /// construction left it, black and cheap. It keeps its story, its settings, its slide
    /// position and its observers. When the reader comes back near it (`prepareForDisplay()`),
    /// its views are built again, a new web view loads the layout document and the slide the
    /// page was left on is pushed again, from its start. A page that shows is hidden first.
    void releaseDisplay();
    /// True once the page was asked for its web view (see above).
    bool displayPrepared() const { return displayPrepared_; }
    /// True once the page's views are built (see above).
    bool viewsBuilt() const { return viewsBuilt_; }

    // ---- state ---------------------------------------------------------------------------------
    const std::shared_ptr<Story>& currentStory() const { return currentStory_; }
    const std::string& feed() const { return feed_; }
    const std::optional<PanelSettings>& panelSettings() const { return panelSettings_; }
    bool slideLoaded() const { return slideLoaded_; }
    void setSlideLoaded(bool loaded) { slideLoaded_ = loaded; }
    bool slideLoading() const { return slideLoading_; }
    void setSlideLoading(bool loading) { slideLoading_ = loading; }
    std::int64_t cardIndex() const { return cardIndex_; }
    std::int64_t startIndex() const { return startIndex_; }
    bool showing() const { return showing_; }
    void setShowing(bool showing) { showing_ = showing; }
    bool silentReopen() const { return silentReopen_; }
    void setSilentReopen(bool silent) { silentReopen_ = silent; }
    bool needPushRead() const { return needPushRead_; }
    void setNeedPushRead(bool need) { needPushRead_ = need; }
    bool needTimer() const { return needTimer_; }
    void setNeedTimer(bool need);
    /// Milliseconds counted for the story and for the current slide (see above).
    std::int64_t storyTime() const;
    std::int64_t slideTime() const;
    void setStoryTime(std::int64_t milliseconds);
    void setSlideTime(std::int64_t milliseconds);
    bool shareShowing() const { return shareShowing_; }
    void setShareShowing(bool showing) { shareShowing_ = showing; }
    bool controllerShowing() const { return controllerShowing_; }
    void setControllerShowing(bool showing) { controllerShowing_ = showing; }
    bool gameShowing() const { return gameShowing_; }
    void setGameShowing(bool showing) { gameShowing_ = showing; }
    bool goodsShowing() const { return goodsShowing_; }
    void setGoodsShowing(bool showing) { goodsShowing_ = showing; }
    bool isVSwipeEnabled() const { return isVSwipeEnabled_; }
    void setIsVSwipeEnabled(bool enabled) { isVSwipeEnabled_ = enabled; }
    const std::optional<std::string>& profilingKey() const { return profilingKey_; }
    void setProfilingKey(std::optional<std::string> key) { profilingKey_ = std::move(key); }
    const std::string& shareID() const { return shareID_; }
    void setShareID(std::string id) { shareID_ = std::move(id); }
    bool layoutLoaded() const { return layoutLoaded_; }
    void setLayoutLoaded(bool loaded) { layoutLoaded_ = loaded; }
    bool layoutLoading() const { return layoutLoading_; }
    StoryViewState state() const { return state_; }
    /// Stores the state a timeline reported (`stop` for a text that is no state).
    void setState(StoryViewState state) { state_ = state; }
    bool swipeHappened() const { return swipeHappened_; }
    void setSwipeHappened(bool happened) { swipeHappened_ = happened; }
    double bottomHeight() const { return bottomHeight_; }
    bool failureTimerRunning() const;

    // ---- views -----------------------------------------------------------------------------------
    const std::shared_ptr<platform::WebView>& webView() const { return host_->webView(); }
    const std::shared_ptr<platform::View>& container() const { return container_; }
    /// Stands where the web view goes (laid out by the web view's own rule, from construction
    /// on) and carries the overlays over it.
    const std::shared_ptr<platform::View>& webViewArea() const { return webViewArea_; }
    const std::shared_ptr<platform::View>& gradient() const { return gradient_; }
    const std::shared_ptr<CustomIconButton>& closeButtonView() const { return closeButtonView_; }
    const std::shared_ptr<TimersView>& timersView() const { return timersView_; }
    const std::shared_ptr<TimelineManager>& timelineManager() const { return timelineManager_; }
    std::shared_ptr<CSPlaceholderView> placeholder() const { return host_->placeholder(); }
    std::shared_ptr<CSPlaceholderView> refreshPlaceholder() const { return host_->refreshPlaceholder(); }
    std::shared_ptr<CustomIconButton> refreshButtonView() const { return host_->refreshButton<CustomIconButton>(); }
    const std::shared_ptr<CustomIconButton>& likeButtonView() const { return likeButtonView_; }
    const std::shared_ptr<CustomIconButton>& dislikeButtonView() const { return dislikeButtonView_; }
    const std::shared_ptr<CustomIconButton>& favoriteButtonView() const { return favoriteButtonView_; }
    const std::shared_ptr<CustomIconButton>& shareButtonView() const { return shareButtonView_; }
    const std::shared_ptr<CustomIconButton>& soundButtonView() const { return soundButtonView_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& bufferingIndicatior() const { return bufferingIndicatior_; }
    const std::shared_ptr<platform::GestureRecognizer>& longPressGesture() const { return longPressGesture_; }
    /// The built-in goods widget while it shows over the page.
    std::shared_ptr<GoodsView> goodsView() const { return goodsView_.lock(); }
    std::shared_ptr<AssetsSchemeHandler> assetsSchemeHandler() const { return host_->assetsSchemeHandler(); }
    std::shared_ptr<VODAssetsSchemeHandler> vodAssetsSchemeHandler() const { return host_->vodAssetsSchemeHandler(); }

    // ---- content cache and shared assets ---------------------------------------------------------
    // Each ignores a story id other than its story's.
    /// The story's content is cached: load the layout document (current slide 0 or the start
    /// slide only).
    void storyContentComplete(const std::string& storyID);
    /// Slides 0 and 1 are cached: push slide 0 while it is current (a story without slides is
    /// a content failure).
    void startCacheComplete(const std::string& storyID);
    /// A slide is cached: push it when it is current and nothing is loaded (slide 0 only when
    /// its files are all in place and the layout is ready).
    void cardCacheComplete(const std::string& storyID, std::int64_t index);
    /// An image arrived late: the slide may swap it in.
    void resourceCacheComplete(const std::string& storyID, const std::shared_ptr<Resource>& resource);
    void storyCacheFailure(const std::string& storyID);
    void cardCacheFailure(const std::string& storyID, std::int64_t index);
    /// The shared assets changed state: load the layout, or show the failure overlay.
    void assetsManagerUpdate(StoryAssetsState state);
    /// A request of the web view's "story-asset" scheme failed.
    void storyAssetFailure();
    void pageAssetDidFail() override { storyAssetFailure(); }
    std::shared_ptr<const void> pageLifeline() const override { return weak_from_this().lock(); }
    /// The page plays the media of its story's slides.
    const ContentProtocol* pageContent() const override;

    // ---- playback --------------------------------------------------------------------------------
    void setStartIndex(std::int64_t index, bool sendStatistic);
    void showNextSlide(std::int64_t from, bool sendStatistic);
    void showPreviousSlide(std::int64_t from);
    void showCard(std::int64_t index);
    /// The slide's resources were fetched ahead of the others: push it while it is current.
    void showCardWhenCached(std::int64_t index);
    void startSlide();
    void stopSlide(bool prepareForRestart);
    void pauseSlide();
    void resumeSlide();
    void resumeStory();
    void swipeUp();
    void restartStory();
    void timelineExpired();
    void shareComplete(bool shared);
    void goodsWidgetComplete(const std::optional<std::string>& widgetID);
    void showLoader(bool show);
    void startTimers();
    void stopTimers();
    void sendCloseStatistic(const std::string& action);
    void sendAppCloseStatistic();

    // ---- reports of the layout document and its slides --------------------------------------------
    /// The layout document is ready (first time only): the host's client variables, the
    /// story's script, then the current slide when it is ready and nothing is loaded or loading.
    void layoutRenderReady();
    /// The current slide loaded: failure timer stopped, the slide's bar colours, overlays
    /// dismissed, and a visible stopped page starts it.
    void slideDidLoad();
    /// The current slide started: the story shown to the host once per showing, the slide shown
    /// while visible, the slide counter restarted, the slide timing completed.
    void slideDidStart();
    /// A tap the slide reports ("storyClick" with "canClickNext" and "xPercent", the tap's place
    /// as a fraction of the width): on a visible page that may move, the previous slide below
    /// 0.3 (0.7 from the right in a right-to-left language), else the next one.
    void tapAt(bool canClickNext, double xPercent);
    /// The slide's answer to a swipe-up: its click, whatever it holds, is the swipe's link.
    void answerSwipeUp(const std::string& body);
    /// A swipe-up found no link ("emptySwipeUp"): the slide resumes.
    void swipeUpFoundNoLink();
    /// "verticalSwipeGesture": whether the reader's vertical swipe is allowed; while it is not,
    /// the next click is the swipe-up's answer.
    void allowVerticalSwipe(bool allowed);
    /// The slide's timeline report: bars, buffering indicator, failure overlay. False for a
    /// page without a timeline.
    bool applyTimeline(const TimelineReport& report);
    /// The text input overlay for the slide's configuration (its result names `id`); the fault
    /// of a configuration that makes no input.
    std::optional<StoryInputConfigError> showTextInput(const nlohmann::json& config, const std::string* id);
    /// The slide's share: its id kept for the answer, the content handed to the reader.
    void share(const nlohmann::json& content);
    /// A statistic event named by the slide, and the host's widget event for a developer
    /// payload (on the next turn, after the "StoryWidgetEvent" notification).
    void recordStatisticEvent(const std::string& name, const nlohmann::json& data, bool forceV2,
                              const nlohmann::json* devPayload);
    /// The game the slide opens, through the reader's game opener (the games area without one).
    void openGame(std::string gameID);
    /// The slide asked for a reader game this library no longer plays: the host's game
    /// failure event.
    void reportUnsupportedGameReader();
    /// A console line of the slide: the console notification and a log record.
    void consoleMessage(const platform::ScriptMessage& message, const std::string& type);
    /// Evaluates `script` in the page, without completion (nothing without a web view).
    void evaluate(const std::string& script);
    /// Evaluates scripts in the page while it lives (answers that come later).
    std::function<void(const std::string&)> scriptSink() const { return host_->scriptSink(); }

    // ---- loading and failure states --------------------------------------------------------------
    void startFailureTimer();
    void stopFailureTimer();
    /// The layout document loaded: its text direction is set.
    void pageDidFinishLoading(platform::WebView& webView) override;
    /// The layout document could not be loaded, or was lost again soon after a reload: the
    /// failure overlay, and the layout and its slide may load again (the refresh button's
    /// retry).
    void pageDidFailLoading(const std::string& function, const std::string& reason) override;
    /// The layout document lost its content process: it loads again under the loading overlay
    /// and the slide the page was on is pushed again.
    void pageShouldReload() override;
    void pageWillShowItsOwnDocument() override;

    // ---- links and goods ---------------------------------------------------------------------------
    /// A slide reported a click on a link element; `body` is the message's JSON text:
    /// {"type": …, "link": {"target": …}, "elementId": …}. "swipeUpLink" opens the target
    /// through the reader as a swipe, "swipeUpItems" opens the goods of the SKUs the target
    /// lists (a JSON text of a list of texts), any other type opens the target as a button.
    /// A body without a link target, goods without a list of texts and links the library does
    /// not open (scripts, data, files, text that is no URL) change nothing and are logged;
    /// web addresses and the host's own deep links pass. While goods show, further goods
    /// links are ignored. Goods: one reading row for a story, then the host's goods view
    /// through the reader when the host set one, else the built-in widget over the page
    /// (mirrored for a right-to-left language); the slide pauses until they close.
    void handleLinkClick(const std::string& body);
    /// A person's link in the slide goes to the reader as a button link (links the library
    /// does not open go nowhere).
    void pageDidActivateLink(const std::string& link) override;
    /// Run once the failure overlay shows over a slide that reported an error: the slide is
    /// cleared in the layout document and the top panel is rebuilt with its close button.
    void clearFailedSlide();
    /// Hands a widget's event to the host's `storiesEvent` callback.
    void sendStoryWidgetEvent(const std::optional<SlideData>& slideData, const std::string& name,
                              const std::optional<platform::UserInfo>& data);

    // ---- the built-in goods widget's owner -----------------------------------------------------------
    /// Reader paging stops until the widget closes; the request goes to the reader's owner
    /// (which asks the host). Without a reader or an owner the widget closes (`close`).
    void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    /// The tapped item goes to the reader's owner (the host's `goodItemSelected`).
    void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) override;
    /// Paging back on, "goods_widget_complete('<id>')" for a widget with an id, the reading
    /// period restarted now, then "story_slide_resume();".
    void goodsViewDidClose(const std::optional<std::string>& widgetID) override;

    // ---- page-side calls -------------------------------------------------------------------------
    /// Follows the library-wide mute: the sound button's selection, and the audio call for a
    /// visible page whose layout and slide are loaded.
    void updateSoundWithNotification(const platform::Notification& notification);
    /// Refreshes the like, dislike and favourite state when the notification names the story.
    void updateStoryWithNotification(const platform::Notification& notification);
    void enterBackground(const platform::Notification& notification);
    void enterForeground(const platform::Notification& notification);
    void layoutTimelinePanel();
    void setupTimeline(bool showCloseButton);

    // ---- touches ---------------------------------------------------------------------------------
    void likeTouch(platform::Control& sender);
    void favoriteTouch(platform::Control& sender);
    void shareTouch(platform::Control& sender);
    void soundTouch(platform::Control& sender);
    void refreshTouch(platform::Control& sender);
    void closeTouch(platform::Control& sender);
    void webLongTap(platform::GestureRecognizer& recognizer);
    /// The slide answered a screenshot share, or the share can no longer be answered (the
    /// slide changed, the page was hidden): the share button is usable again.
    void shareSlideScreenshotFinished();

    /// Before the reader drops the page: delegates cleared, the slide stopped, handlers,
    /// gesture, observers and web view removed, timers stopped.
    void clearView();

    // ---- gestures ----------------------------------------------------------------------------------
    bool shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                       platform::GestureRecognizer& other) override;

    // ---- slide script bridge (SlideScriptBridge.h handles the messages) -------------------------
    /// The slide bridge's messages; the bridge's message table handles them.
    void pageDidPostMessage(const platform::ScriptMessage& message) override;
    /// Reader paging and dragging are on exactly while no input overlay shows (nothing without
    /// a reader).
    void inputShowing(bool showing) override;
    /// "story_send_text_input_result('<id>','<value>');", both escaped.
    void sendInputResult(const std::string& value, const std::string& id) override;
    /// "story_send_text_input_result('<id>','');", the id escaped.
    void sendEmptyInputResult(const std::string& id) override;
    /// A story a finished game asks to show.
    using GameStory = GameStoryTarget;
    /// A game opened from the page finished: "game_complete(<data>)" (the data as it came when it
    /// is JSON, else as an escaped text), then the link is opened, or the story shown, or the
    /// game reported closed.
    void gameComplete(const std::string& data, const std::optional<std::string>& link,
                      const std::optional<GameStory>& story);
    // A game opened from the page reports here (the games area holds the page weakly): a link
    // from the game opens through the reader as a game link; the game's end is `gameComplete`.
    void gameOpenLink(const std::string& link) override;
    void gameFinished(const std::string& result, const std::optional<std::string>& link,
                      const std::optional<GameStoryTarget>& story) override { gameComplete(result, link, story); }
    /// What a game opened from the page carries of its story.
    GameStoryContext gameStoryContext();

    struct Token {
    private:
        Token() = default;
        friend class CurrentStoryView;
    };
    CurrentStoryView(Token, std::shared_ptr<Story> story, std::string feed, std::optional<PanelSettings> panelSettings,
                     const platform::Rect& frame);

private:
    /// Unhooks the web view from the page: its delegates, long press and script handlers.
    void detachWebView();
    /// Nothing of the layout document counts as loaded: the next one loads afresh.
    void forgetDocument();
    PageOverlays& overlays() const { return *host_->overlays(); }
    /// Counts milliseconds on the clock's uptime while running.
    struct MillisecondCounter {
        double accumulated = 0;
        std::optional<double> since;
        std::int64_t value(double now) const;
        void set(std::int64_t milliseconds, double now);
        void run(bool running, double now);
    };
    enum class FailureCompletion { rebuildAndStop, rebuildOnly };

    std::weak_ptr<CurrentStoryView> weakSelf();
    std::shared_ptr<CurrentStoryView> strongSelf();

    // construction
    /// Builds the page's views, once (see above).
    void setupView();
    void setupContainer();
    void computeBottomHeight();
    void createWebView();
    void setupOverlays();
    void setupPanel(const std::shared_ptr<platform::StackView>& left, const std::shared_ptr<platform::StackView>& right);
    void registerObservers();
    std::shared_ptr<CustomIconButton> makePanelButton(const std::function<std::shared_ptr<IconViewProtocol>()>& factory,
                                                      void (CurrentStoryView::*touch)(platform::Control&));

    // loading
    bool canLoadLayout() const;
    void makeWebView();
    void loadLayout(const std::string& function);
    void showLoadingPresentation(std::function<void()> shown);
    void showFailurePresentation(FailureCompletion completion);
    void rebuildTopPanel();
    void failureTimerFired();
    void dismissLoadingPlaceholder(bool animated, const std::string& function);

    // playback
    void pushSlide(std::int64_t position, const std::string& function);
    const Slide* slideAt(std::int64_t position) const;
    bool isSlideReady(std::int64_t position) const;
    void sendSlideStatistics(std::int64_t from);
    std::string feedIDText() const;
    void updateCounting();
    double now() const;
    /// Starts the page's "slide_show" timing; the one still open (its slide never started) is
    /// forgotten, not left open.
    void startSlideShowTiming();
    /// Forgets the open "slide_show" timing, if any.
    void cancelSlideShowTiming();

    /// The one builder of the dictionaries that describe the story and its slide to the host
    /// and in notifications: "id", "title", "tags", "slidesCount", "source", "feed", then what
    /// is asked, and "ugcPayload" for a user story.
    struct StoryDictionaryFields {
        bool index = true;                ///< "index": the current slide
        bool payload = false;             ///< "payload": the current slide's event payload
        bool action = false;              ///< "action": how the story was shown
        std::optional<bool> value;        ///< "value": a panel button's new state
    };
    platform::UserInfo storyDictionary(const StoryDictionaryFields& fields) const;
    /// The shown story ("action", no index) or the shown slide ("index", "payload").
    platform::UserInfo slideContext(bool forShowStory) const;
    // slide script bridge (CurrentStoryViewBridge.cpp)
    void timelineErrorReport(bool showError);
    platform::UserInfo gameContext() const;
    // panel
    /// A panel button's event: "index", with "value" and "payload" when given.
    platform::UserInfo hostDictionary(std::optional<bool> value, bool withPayload) const;
    std::map<std::string, std::string> panelPayload() const;
    void setLikeButtonsInteractive(bool interactive);

    std::unique_ptr<PageHost> host_;
    std::weak_ptr<CurrentStoryViewDelegate> delegate_;
    std::weak_ptr<StoryGameDelegate> storyGameDelegate_;
    bool isVisible_ = false;
    std::shared_ptr<Story> currentStory_;
    bool slideLoaded_ = false;
    bool slideLoading_ = false;
    std::int64_t cardIndex_ = 0;
    bool showing_ = true;
    // The host heard of the current slide's showing ("ShowSlide"): a slide that resumes after a
    // pause is the same showing; a push, a restart or the page shown or hidden starts a new one.
    bool slideShowReported_ = false;
    std::string whence_ = "next";
    StorySource readerSource_ = StorySource::list;
    MillisecondCounter storyCounter_;
    MillisecondCounter slideCounter_;
    bool countersRunning_ = false;
    bool silentReopen_ = false;
    bool needPushRead_ = true;
    bool needTimer_ = false;
    bool shareShowing_ = false;
    bool controllerShowing_ = false;
    bool gameShowing_ = false;
    bool goodsShowing_ = false;
    std::optional<PanelSettings> panelSettings_;
    std::string feed_;
    StoryType storyType_ = StoryType::story;
    std::shared_ptr<const FeedStories> feedStories_;
    bool isVSwipeEnabled_ = true;
    std::int64_t startIndex_ = 0;
    std::optional<std::string> profilingKey_;
    std::string shareID_;
    bool layoutLoaded_ = false;
    bool layoutLoading_ = false;
    StoryViewState state_ = StoryViewState::stop;
    bool swipeHappened_ = false;
    std::shared_ptr<platform::Timer> failureTimer_;
    std::shared_ptr<TimelineManager> timelineManager_;
    std::shared_ptr<CustomIconButton> likeButtonView_;
    std::shared_ptr<CustomIconButton> dislikeButtonView_;
    std::shared_ptr<CustomIconButton> favoriteButtonView_;
    std::shared_ptr<CustomIconButton> shareButtonView_;
    std::shared_ptr<CustomIconButton> soundButtonView_;
    std::shared_ptr<platform::View> container_;
    std::shared_ptr<platform::View> gradient_;
    std::shared_ptr<CustomIconButton> closeButtonView_;
    std::shared_ptr<TimersView> timersView_;
    std::shared_ptr<platform::ActivityIndicatorView> bufferingIndicatior_;
    double bottomHeight_ = 0;
    std::shared_ptr<platform::GestureRecognizer> longPressGesture_;
    std::weak_ptr<GoodsView> goodsView_;
    bool displayPrepared_ = false;
    bool viewsBuilt_ = false;
    /// The shared assets reported a failure while the views were not built.
    bool assetsFailedBeforeViews_ = false;

    /// Where the web view goes (the area the overlays cover until it exists).
    std::shared_ptr<platform::View> webViewArea_;
    std::vector<platform::NotificationCenter::Token> observers_;
    bool screenshotSharePending_ = false;
};

} // namespace kestrevane
