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
#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"
#include "KestrevaneSDK/slide/GoodsViewDelegate.h"

namespace kestrevane {

class CustomIconButton;
class GoodsView;
class ReaderContainer;
class UploadManager;
struct FileUploadOptions;

class GameReader : public platform::ViewController,
                   public GameReaderProtocol,
                   public platform::ScriptMessageHandler,
                   public platform::NavigationDelegate,
                   public platform::ScrollViewDelegate,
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
    std::shared_ptr<platform::WebView> webView;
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

    // ---- services of the bridge ---------------------------------------------------------------
    void share(const nlohmann::json& body);
    void sendUploadResult(const FileUploadOptions& options, const std::optional<std::string>& response);

    // ---- view controller ------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override;
    platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::lightContent; }

    // ---- delegates ------------------------------------------------------------------------------
    void userContentController(platform::UserContentController& controller,
                               const platform::ScriptMessage& message) override;
    void webViewDidFinish(platform::WebView& webView, const platform::Navigation& navigation) override;
    void webViewDidReceive(platform::WebView& webView, const platform::URLAuthenticationChallenge& challenge,
                           ChallengeCompletion completionHandler) override;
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
    std::weak_ptr<GameReader> weakSelf();

    // Views (GameReaderViews.cpp).
    void setupContainer();
    void setupContainerConstraints();
    void updateBackground(platform::View& container);
    void setupWebView();
    void setupWebViewConstraints();
    void removeScriptHandlers();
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
