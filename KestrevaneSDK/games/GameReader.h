#pragma once
// The full-screen controller in which one game instance runs: a loading cover (splash image or
// animation, progress), the launch on the backend, the start-up script with the page's
// configuration, the game's files made ready by the game manager, the game's "index.html"
// loaded from disk into its web view, and then the game page's script messages
// (GameScriptBridge.h). It shows a refresh cover when anything fails, restarts on request,
// tells the host and its opener when the game starts, fails or closes, and releases
// everything when it is dismissed.
//
// Life cycle:
// - `viewDidLoad` builds the views, posts "StartGame" (the host's `startGame` event follows on
//   the main queue) and launches the game. The launch answer fills the game and its start-up
//   script, then the game manager's files are asked for; their path loads in the web view
//   (read access: the game's folder only); the finished load runs the direction script and
//   the start-up script.
// - Failures (no session, launch, files) write an "sdkError" game log record, send the host's
//   `gameFailure` event and show the refresh cover; the refresh button removes the game's
//   files and launches again.
// - `closeGame(complete)`: a page that reported "gameLoaded" is asked to close itself
//   ("closeGameReader()") and answers "gameComplete"; one that does not answer within
//   `closeAnswerTimeout` seconds is closed as an unloaded one: "CloseGame", the opener's or the
//   host's completion with empty data, dismissal, then `complete` and the tear-down. A game
//   whose page has already reported its end (one that asked to show a story instead) is only
//   dismissed. Every `complete` handed to `closeGame` runs exactly once.
// - Dismissed: the host's `gameReaderDidClose`, "GameToClear" (object: a pointer to the text
//   of the game's folder path, valid during the post), the game log records saved, the
//   `didDisappear` closure, then the tear-down (web view handlers, uploads, sensor,
//   observers). A controller presented over the game (a picker, a share sheet) does not end
//   the game.
//
// The page's configuration carries the service key and session id only when the game's files
// on disk passed every digest the launch answer lists, one of which covers the game's code
// (the archive's size and SHA-1, or an archive item's SHA-1; GameFileCheck.h); otherwise both
// are null and an "sdkWarn" record says why. Answers to an earlier request for the game's
// files (before a relaunch or a refresh) are dropped.
//
// The page host (PageHost.h) keeps the game page to the library's rules: nothing but the game's
// "index.html" (and the blank page of a refresh) loads in the view, the bridge answers only that
// page and frames of its origin, a person's link goes where the game's "openUrl" goes, and a
// page that loses its content process loads again (once; a second loss soon after is a failure,
// with the refresh cover).
//
// Main thread only. Closures that outlive a call hold the reader weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/GameReaderProtocol.h"
#include "KestrevaneSDK/games/AccelerometerManager.h"
#include "KestrevaneSDK/games/DownloadPlaceholderProtocol.h"
#include "KestrevaneSDK/games/GameLogger.h"
#include "KestrevaneSDK/games/GameReaderDelegate.h"
#include "KestrevaneSDK/games/GameTask.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/models/SingleGame.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/reader/ReaderShare.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"
#include "KestrevaneSDK/slide/GoodsViewDelegate.h"
#include "KestrevaneSDK/slide/PageHost.h"

namespace kestrevane {

class CustomIconButton;
class GoodsView;
class ReaderContainer;
class UploadManager;
struct FileUploadOptions;

/// What a "gameComplete" message says, read: the data as JSON text, the result, the link to
/// open, the game instance to switch to, the story to show (id and slide).
struct GameCompletion {
    std::string data;
    std::optional<platform::UserInfo> result;
    std::optional<std::string> link;
    std::optional<std::string> instance;
    std::optional<std::pair<std::int64_t, std::int64_t>> story;
};

/// How a console line of the game page is kept: its "type", the game log record's kind, the
/// notification posted, the log line's prefix (none: a warning or an error line).
struct GameConsoleLine {
    const char* type;
    GameLogType record;
    const char* notification;
    const char* prefix;
    bool error;
};

class GameReader : public platform::ViewController,
                   public GameReaderProtocol,
                   public PageHostClient,
                   public GoodsViewDelegate,
                   public CustomGoodsControllerDelegate {
public:
    /// Seconds a running page has to answer "closeGameReader()".
    static constexpr double closeAnswerTimeout = 3;

    /// A reader for `game`; `didDisappear` runs once when it was dismissed.
    static std::shared_ptr<GameReader> create(std::shared_ptr<Game> game, std::shared_ptr<GameReaderDelegate> delegate,
                                              std::function<void()> didDisappear);
    ~GameReader() override;

    // ---- state (read and written by the bridge) -----------------------------------------------
    std::weak_ptr<GameReaderDelegate> delegate;
    std::weak_ptr<GoodsView> goodsView;
    std::shared_ptr<const FeedStories> feedStories;
    std::optional<platform::UserInfo> notificationInfo;
    std::weak_ptr<CustomGoodsController> customGoodsController;
    std::shared_ptr<Game> game;
    std::shared_ptr<GameLogger> gameLogger;
    std::shared_ptr<UploadManager> uploadManager;
    std::shared_ptr<ReaderContainer> readerContainer;
    std::shared_ptr<platform::View> placeholderView;
    std::shared_ptr<platform::ImageView> placeholderImage;
    std::shared_ptr<DownloadPlaceholderProtocol> placeholderProgressView;
    std::shared_ptr<platform::View> refreshPalceholderView;
    std::shared_ptr<CustomIconButton> refreshPalceholderButtonView;
    std::shared_ptr<CustomIconButton> closeButtonView;
    std::string shareID;
    std::optional<std::string> storyID;
    std::optional<std::int64_t> slideIndex;
    bool goodsShowing = false;
    bool gameLoaded = false;
    bool gameFailure = false;
    std::int64_t retryCount = 0;
    std::int64_t gameRetry = 0;
    std::shared_ptr<AccelerometerManager> accelerometer;
    std::vector<std::shared_ptr<platform::LayoutConstraint>> webViewConstraints;
    std::vector<std::shared_ptr<platform::LayoutConstraint>> containerConstraints;
    std::optional<std::string> gameProfileKey;

    /// The game page, while the reader has one.
    const std::shared_ptr<platform::WebView>& webView() const { return host_->webView(); }
    bool showClose() const { return showClose_; }
    void setShowClose(bool show);

    /// The 23 message names always registered, in registration order.
    static const std::vector<std::string>& scriptsHandlers();
    /// Hands `value` to the host's `gameEvent` on a later turn of the main queue.
    static void sendGameEventLater(KSVEvent::Game::Value value);
    /// The three names registered only with the file-picker module.
    static const std::vector<std::string>& filePickerHandlers();

    // ---- operations -----------------------------------------------------------------------------
    void closeGame(std::function<void()> complete) override;
    void presentController(std::shared_ptr<platform::ViewController> controller,
                           platform::ModalPresentationStyle modalPresentationStyle,
                           platform::ModalTransitionStyle modalTransitionStyle) override;
    void tearDown();
    void getGameIfNeeded();
    void start(Result<SingleGame, NetworkError> result);
    void openGameIndex(Result<GameFiles, NetworkError> result);
    void refreshGame();
    void refreshGameInstance(const std::string& id);
    void revealGame();
    void stopUserAccelerationSensor();
    void initUserAccelerationSensor(double frequency);
    void startUserAccelerationSensor();
    /// Evaluates `script` in the game page, when there is one.
    void evaluate(const std::string& script);
    /// The game data dictionary: `notificationInfo` (or empty) with "gameId" set to the game's id.
    platform::UserInfo gameDataInfo() const;
    /// Dismisses the reader animated; then, while it lives, runs the pending close completions
    /// and tears it down.
    void dismissAndTearDown();
    /// Runs the close completions waiting for the page's answer, each once.
    void runCloseHandlers();
    bool hasPendingClose() const { return !closeGameHandlers_.empty(); }
    /// True while the game's end is being reported and the reader leaves: a second end (the
    /// page's, or a close the page did not answer in time) reports nothing more.
    bool isFinishing() const { return finishing_; }
    /// Marks the game's end; a close waiting for the page's answer stops waiting.
    void beginFinishing();

    /// The start-up script for a launch answer: `initCode` with every "\"{{%sdkConfig}}\""
    /// replaced by the configuration object. `credentialsChecked` says whether the service key
    /// and session id may be written (see above).
    static std::string makeGameConfig(const SingleGame& answer, const Game& game, bool credentialsChecked);
    /// The configuration object itself (ordered keys).
    static nlohmann::ordered_json gameConfigObject(const SingleGame& answer, const Game& game, bool credentialsChecked);

    // ---- the page's messages (GameScriptBridge.h reads them; GameReaderMessages.cpp) ------------
    /// "gameLoaded": the "game_init" timing completed, the page asked to come forward (after the
    /// splash animation's end); nothing after a load failure.
    void gameDidLoad();
    /// "gameShouldForegroundCallback": the close button as the page asks, and the loading cover
    /// fades out 0.1 s later.
    void bringForward(std::optional<bool> showCloseButton);
    /// "gameComplete": the end reported once (event and notification), then the next instance,
    /// the opener, the link, the story or the host's completion, and the reader leaves.
    void completeGame(const GameCompletion& completion);
    /// A link the game opens: the opener, else the host's action handler, else the system.
    void openLink(const std::string& link);
    /// A link the page's "openUrl" names: as `openLink`, unless a person's tap on it went there
    /// already (see `PageHost::linkGoesOn`).
    void openPostedLink(const std::string& link);
    /// "event": the host's game event.
    void sendGameEvent(const std::string& name, const platform::UserInfo& payload);
    /// "reloadGameReader": the loading cover again and a relaunch 0.1 s later.
    void reloadRequested();
    /// "gameLoadFailed": the failure logged and reported, then a relaunch while reloads are left
    /// and the page allows one, else the refresh cover.
    void loadDidFail(const std::string& reason, bool canTryReload);
    /// A console line of the page: the game log record, the console notification, a log line.
    void logConsole(const GameConsoleLine& line, const nlohmann::json& value);
    /// The instance's local data stored (and sent, an object, when asked). False without the
    /// user's settings.
    bool saveInstanceData(const nlohmann::json& data, bool send);
    /// The instance's local data answered to `callback` ("{}" when none). False without the
    /// user's settings.
    bool answerInstanceData(const std::string& callback, const std::string& id);
    /// The goods widget for `skus` (the host's controller, or the built-in widget); nothing while
    /// one shows.
    void showGoods(const std::vector<std::string>& skus, const std::string& widgetID);
    void openFilePicker(const std::string& request);
    void uploadFile(const FileUploadOptions& options);
    void cancelUpload(const std::string& uploadID);
    /// Evaluates scripts in the game page while the reader lives (answers that come later).
    std::function<void(const std::string&)> scriptSink() const { return host_->scriptSink(); }

    // ---- services of the bridge ---------------------------------------------------------------
    /// A share the page asks for ("id" names it in the answer).
    void share(const nlohmann::json& body);
    void sendUploadResult(const FileUploadOptions& options, const std::optional<std::string>& response);

    // ---- view controller ------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override;
    platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::lightContent; }

    // ---- the page host's reports ------------------------------------------------------------------
    void pageDidPostMessage(const platform::ScriptMessage& message) override;
    /// The game's index loaded: progress 1, the text direction, the start-up script.
    void pageDidFinishLoading(platform::WebView& webView) override;
    /// The game's index could not be loaded, or was lost again soon after a reload: a failure
    /// (record, event, refresh cover).
    void pageDidFailLoading(const std::string& function, const std::string& reason) override;
    /// The game page lost its content process: its index loads again under the loading cover.
    void pageShouldReload() override;
    void pageWillShowItsOwnDocument() override;
    /// A person's link in the game goes where "openUrl" goes.
    void pageDidActivateLink(const std::string& link) override { openLink(link); }
    std::shared_ptr<const void> pageLifeline() const override { return weak_from_this().lock(); }

    // ---- delegates ------------------------------------------------------------------------------
    void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) override;
    void goodsViewDidClose(const std::optional<std::string>& widgetID) override;
    void customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) override;

    // ---- target actions ------------------------------------------------------------------------
    void closeTouch();
    void refreshTouch();
    void enterBackground();
    void enterForeground();

    /// Reports a failure: "sdkError" record, `gameFailure` event, refresh cover.
    void reportFailure(const std::string& message);

    struct Token {
    private:
        Token() = default;
        friend class GameReader;
    };
    GameReader(Token, std::shared_ptr<Game> game, std::shared_ptr<GameReaderDelegate> delegate,
               std::function<void()> didDisappear);

private:
    std::shared_ptr<GameReader> self();
    // The share road once its content is read (see share).
    // Shares `content` as the game's share `id`, answering the page under that id.
    void shareContent(std::optional<ReaderShareContent> content, const std::optional<std::string>& payload,
                      const std::string& id);
    // Counts the shares asked for: a share whose picture is still being read when another is
    // asked for is not shown.
    std::uint64_t shareReading_ = 0;
    std::weak_ptr<GameReader> weakSelf();

    // Views (GameReaderViews.cpp).
    void setupContainer();
    void setupContainerConstraints();
    void updateBackground(platform::View& container);
    void setupWebView();
    void setupWebViewConstraints();
    void createPlaceholder();
    void setupPlaceholderConstraints();
    void applySplashAnimation(std::optional<Data> data, const char* function);
    void applySplashImage(platform::Image::Pointer image);
    void createRefreshPlaceholder();
    void createCloseButton();
    void loadBlank();
    std::shared_ptr<platform::View> progressView() const;
    void setProgress(double progress);

    void closeUnloaded();
    void relaunchSoon();

    std::unique_ptr<PageHost> host_;
    std::function<void()> didDisappear_;
    bool showClose_ = true;
    bool filePickerRegistered_ = false;
    bool tornDown_ = false;
    std::uint64_t closeRound_ = 0;
    bool finishing_ = false;
    bool dismissing_ = false;
    std::uint64_t filesRequest_ = 0;
    std::optional<SingleGame> launchAnswer_;
    std::vector<std::function<void()>> closeGameHandlers_;
    std::vector<platform::NotificationCenter::Token> observers_;
    /// On a pad, the point share sheets are anchored at (made once).
    std::shared_ptr<platform::View> shareAnchor_;
};

} // namespace kestrevane
