/*
 * Runs the screen of one game: it asks the manager for a launch, then for the game's files, loads
 * their index page and gives that page its start-up script. Control goes from viewDidLoad through
 * getGameIfNeeded, start and openGameIndex to pageDidFinishLoading, and a refresh enters that path
 * again at getGameIfNeeded. The counter filesRequest_ tells the answers of the present file
 * request from those of an older one. Closing gathers completions in closeGame and ends in
 * dismissAndTearDown and tearDown, with finishing_, dismissing_ and tornDown_ marking how far the
 * end has come. Delayed work holds the reader weakly and does nothing once it is gone.
 */
#include "KestrevaneSDK/games/GameReader.h"

#include <cmath>

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/games/GameFileCheck.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameScripts.h"
#include "KestrevaneSDK/games/GameSplashCache.h"
#include "KestrevaneSDK/games/LottieBridge.h"
#include "KestrevaneSDK/games/LottiePlaceholderProtocol.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/ugc/UploadManager.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/LayoutDirection.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

// The quotes belong to the marker: the start-up code holds it as a string literal, and the
// replacement puts an object in its place, so x = "{{%sdkConfig}}" becomes x = {"sessionId":...}.
constexpr const char* kConfigPlaceholder = "\"{{%sdkConfig}}\"";

void postGameNotification(const char* name, const platform::UserInfo& info) {
    platform::NotificationCenter::defaultCenter().post(name, info);
}

// Seconds between two attempts at a dismissal that was refused; dismissAndTearDown tries again at
// this pace until one is accepted or the reader is torn down.
constexpr double kGameDismissRetryDelay = 0.05;


// An orientation without a case of its own is reported as "portrait", so the page gets one of four
// words whatever the device says.
std::string orientationText() {
    switch (platform::Device::current().orientation()) {
    case platform::DeviceOrientation::landscapeRight: return "landscapeRight";
    case platform::DeviceOrientation::landscapeLeft: return "landscapeLeft";
    case platform::DeviceOrientation::portraitUpsideDown: return "portraitUpsideDown";
    default: return "portrait";
    }
}

// Merges the defaults with the local values, which are written second and so win for the same
// name: a default title "Shop" and a local title "Store" give one entry, "Store". The merge works
// on copies, so the shared defaults stay as they were. Texts and images are merged apart, so a
// text and an image may share a name.
nlohmann::ordered_json configPlaceholders() {
    auto& entry = Kestrevane::shared();
    auto texts = entry.defaultPlaceholders();
    for (const auto& [name, value] : entry.localPlaceholders()) texts[name] = value;
    auto images = entry.defaultImagesPlaceholders();
    for (const auto& [name, value] : entry.localImagesPlaceholders()) images[name] = value;
    auto list = nlohmann::ordered_json::array();
    // The values go into a JSON object, which the writer escapes: they reach the page as given.
    for (const auto& [name, value] : texts) list.push_back({{"type", "text"}, {"name", name}, {"value", value}});
    for (const auto& [name, value] : images) list.push_back({{"type", "image"}, {"name", name}, {"value", value}});
    return list;
}

} // namespace

// ---- creation ---------------------------------------------------------------------------------

std::shared_ptr<GameReader> GameReader::create(std::shared_ptr<Game> game, std::shared_ptr<GameReaderDelegate> delegate,
                                               std::function<void()> didDisappear) {
    // The reader has to be owned by a shared_ptr from the start, because self() and weakSelf()
    // depend on shared_from_this.
    return std::make_shared<GameReader>(Token{}, std::move(game), std::move(delegate), std::move(didDisappear));
}

GameReader::GameReader(Token, std::shared_ptr<Game> game, std::shared_ptr<GameReaderDelegate> delegate,
                       std::function<void()> didDisappear)
    : delegate(delegate), game(std::move(game)),
      host_(std::make_unique<PageHost>(*this, KSVLogLevel::reader, false, PageHost::OwnDocuments::folder)),
      didDisappear_(std::move(didDisappear)) {
    // The parameter hides the member and has been moved from by now, hence this->. A null game is
    // replaced by one with an empty id, so the rest of the class can use game without a null
    // check.
    if (!this->game) this->game = std::make_shared<Game>(std::string());
    feedStories = this->game->feedStories;
    storyID = this->game->storyID;
    slideIndex = this->game->slideIndex;
    gameLogger = GameLogger::make(this->game->id);
}

// Covers a reader released without tearDown having run. After tearDown the observer list is empty
// and the sensor is null, so little is left to do here.
GameReader::~GameReader() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (accelerometer) accelerometer->stop();
    if (uploadManager) uploadManager->cancelAll();
}

// Not for use in the constructor or destructor, where no shared_ptr owns the object; weakSelf()
// goes through here and has the same limit.
std::shared_ptr<GameReader> GameReader::self() { return std::static_pointer_cast<GameReader>(shared_from_this()); }
std::weak_ptr<GameReader> GameReader::weakSelf() { return self(); }

// Captures the event but not the reader, so the event still goes out when the reader is released
// first. The host's handler is looked up at delivery, so one set or removed in the meantime is
// respected.
void GameReader::sendGameEventLater(KSVEvent::Game::Value value) {
    platform::MainQueue::shared().async([value = std::move(value)] {
        auto& entry = Kestrevane::shared();
        if (entry.gameEvent) entry.gameEvent(KSVEvent::Game{value});
    });
}

const std::vector<std::string>& GameReader::scriptsHandlers() {
    // Allocated once and deliberately not freed, so the returned reference stays valid even while
    // static objects are destroyed at exit.
    static const auto& names = *new std::vector<std::string>{
        "gameLoaded",      "gameShouldForegroundCallback", "gameComplete",
        "openUrl",         "event",                        "writeToClipboard",
        "share",           "sendApiRequest",               "gameInstanceGetLocalData",
        "gameInstanceSetLocalData", "showGoodsWidget",    "vibrate",
        "haptic",          "reloadGameReader",             "gameLoadFailed",
        "logHandler",      "infoHandler",                  "debugHandler",
        "warnHandler",     "errorHandler",                 "initUserAccelerationSensor",
        "startUserAccelerationSensor", "stopUserAccelerationSensor"};
    return names;
}

const std::vector<std::string>& GameReader::filePickerHandlers() {
    static const auto& names = *new std::vector<std::string>{"openFilePicker", "fileUpload", "cancelFileUpload"};
    return names;
}

// The button may not exist yet when this is called; the wish is kept in showClose_ either way.
void GameReader::setShowClose(bool show) {
    showClose_ = show;
    if (closeButtonView) closeButtonView->setHidden(!show);
}

// Works on a copy, so notificationInfo itself is unchanged. The game's id is written last and
// replaces a "gameId" that the given info may already hold.
platform::UserInfo GameReader::gameDataInfo() const {
    platform::UserInfo info = notificationInfo.value_or(platform::UserInfo{});
    info["gameId"] = game->id;
    return info;
}

void GameReader::evaluate(const std::string& script) { host_->evaluate(script); }

// ---- appearance ------------------------------------------------------------------------------

void GameReader::viewDidLoad() {
    view()->setBackgroundColor(platform::Color::black());
    setModalInPresentation(true);
    // The timing starts before any view is built, so it includes their set-up. tearDown cancels it
    // if the key is still held then.
    gameProfileKey = ProfilingManager::shared().startTask(TimingKind::gameInit, std::nullopt, platform::Clock::shared().now());

    setupContainer();
    setupWebView();
    createPlaceholder();
    createRefreshPlaceholder();
    createCloseButton();

    std::weak_ptr<GameReader> weak = weakSelf();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The tokens are kept because the observers outlive this call: tearDown or the destructor has
    // to remove them from the centre.
    observers_.push_back(center.addObserver(platform::Application::willResignActiveNotification,
                                            [weak](const platform::Notification&) {
                                                if (auto reader = weak.lock()) reader->enterBackground();
                                            }));
    observers_.push_back(center.addObserver(platform::Application::didBecomeActiveNotification,
                                            [weak](const platform::Notification&) {
                                                if (auto reader = weak.lock()) reader->enterForeground();
                                            }));
    auto root = view();
    applySemanticContentAttributeRecursively(*root, sdkSemanticContentAttribute(*root));

    getGameIfNeeded();

    // The launch answer comes on the main queue, which this method is occupying, so the StartGame
    // notification below is posted before start() can run.
    const auto info = gameDataInfo();
    sendGameEventLater(KSVEvent::Game::StartGame{DataFactory::gameStoryData(info, game->storyType)});
    postGameNotification(NotificationNames::StartGame, info);
}

void GameReader::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto callback = Kestrevane::shared().gameReaderWillShow) callback();
}

void GameReader::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Keeps the screen awake during play, when the player may not touch it for a while;
    // viewDidDisappear turns the timer on again.
    platform::Application::shared().setIdleTimerDisabled(true);
}

void GameReader::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Covered by a controller it presents (a picker, a share sheet): the game goes on.
    if (presentedViewController()) return;
    // Reached when the reader itself goes away, not when something covers it; the steps from here
    // on end the game for the host, the file store and the reader.
    platform::Application::shared().setIdleTimerDisabled(false);
    if (auto callback = Kestrevane::shared().gameReaderDidClose) callback();
    const std::string folder = GameFileManager::gameFolderPath(*game);
    // The notification carries the address of a local string, which is valid only until this
    // method returns: an observer that needs the path later must copy it.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::GameToClear, {}, &folder);
    // Saved before tearDown, which drops the logger.
    if (gameLogger) gameLogger->save();
    // The member is emptied before the closure runs, so the closure runs at most once even if it
    // leads back here or the view disappears again.
    if (auto closure = std::exchange(didDisappear_, nullptr)) closure();
    tearDown();
}

bool GameReader::prefersStatusBarHidden() const {
    if (UIDevice::isIpad()) return false;
    return !UIDevice::computeFullscreenPhone();
}

// ---- launch ------------------------------------------------------------------------------------

void GameReader::getGameIfNeeded() {
    // Makes no check of its own: each call sends a new launch request for the id that game has at
    // that moment. The first load, a refresh and a change of instance all come through here.
    std::weak_ptr<GameReader> weak = weakSelf();
    GameManager::shared().launchGame(game->id, [weak](GameManager::LaunchResult result) {
        if (auto reader = weak.lock()) reader->start(std::move(result));
    });
}

// Turns the launch answer into a running file request. The checks come before any change to the
// game, so a refused answer ends in reportFailure with the game's configuration untouched. The
// request number rises even then: with request 1 still downloading, a failed relaunch makes it 2,
// and the files of request 1 are dropped when they arrive.
void GameReader::start(Result<SingleGame, NetworkError> result) {
    if (tornDown_) return;
    // A new launch answer supersedes whatever an earlier request for the files still brings.
    const auto request = ++filesRequest_;
    // Tested before the result, so that a launch without a session is reported as such and not as
    // the network error it may have led to.
    if (!NetworkService::shared().session()) {
        reportFailure("The session was not opened before the game was launched or the project settings were changed.");
        return;
    }
    if (result.isFailure()) {
        // The task kind means that the answer did not decode, which gets a fixed text; the other
        // kinds are described by the error itself.
        const auto& error = result.error();
        reportFailure(error.kind == NetworkError::Kind::task ? "Error receiving game data from the server"
                                                             : description(error));
        return;
    }
    const SingleGame& answer = result.value();
    if (!answer.initCode) {
        // The page cannot start without its start-up code.
        reportFailure("The game has no start-up code");
        return;
    }
    game->applyLaunchAnswer(answer);
    // Without the service key and session id until the game's files have passed their digests.
    game->config = makeGameConfig(answer, *game, false);
    // Kept because openGameIndex builds the script a second time from the same answer, with the
    // key and session id, once the digests have passed.
    launchAnswer_ = answer;
    retryCount = answer.reloadCount;
    if (gameLogger) gameLogger->setLogLevel(static_cast<int>(answer.loggerLevel));
    if (auto lottie = std::dynamic_pointer_cast<LottiePlaceholderProtocol>(placeholderProgressView))
        lottie->setMinTime(answer.lottieAnimation.minTime);

    std::weak_ptr<GameReader> weak = weakSelf();
    // Without the Lottie module nothing is fetched; applySplashAnimation is still called, at once
    // and without data, so both branches end in the same place.
    if (LottieBridge::isModuleConnected()) {
        GameSplashCache::loadLottieAnimationInBackground(game, [weak](std::optional<Data> data) {
            if (auto reader = weak.lock()) reader->applySplashAnimation(std::move(data), "getGameIfNeeded()");
        });
    } else {
        applySplashAnimation(std::nullopt, "getGameIfNeeded()");
    }
    GameSplashCache::loadSplashImage(game, [weak](platform::Image::Pointer image) {
        if (auto reader = weak.lock()) reader->applySplashImage(std::move(image));
    });

    // The layout is made anew now that the game carries the launch answer. The old constraints are
    // deactivated before the new ones are set up, as two sets active together could contradict
    // each other.
    platform::LayoutConstraint::deactivate(containerConstraints);
    containerConstraints.clear();
    setupContainerConstraints();
    platform::LayoutConstraint::deactivate(webViewConstraints);
    webViewConstraints.clear();
    setupWebViewConstraints();

    // Only the answers to this request count: one the reader made before (a relaunch while
    // the files were on their way) is superseded, whatever it says.
    GameManager::shared().getGame(
        game,
        [weak, request](double progress) {
            // The manager reports on its own queue. The reader is locked and the request number
            // compared after the move to the main queue, so a request superseded while the block
            // waited is caught too.
            platform::MainQueue::shared().async([weak, request, progress] {
                if (auto reader = weak.lock(); reader && reader->filesRequest_ == request) reader->setProgress(progress);
            });
        },
        [weak, request](GameManager::GameResult files) {
            platform::MainQueue::shared().async([weak, request, files = std::move(files)]() mutable {
                if (auto reader = weak.lock(); reader && reader->filesRequest_ == request)
                    reader->openGameIndex(std::move(files));
            });
        });
}

// Loads the index page once the files are on disk. Either way the page gets a script: the complete
// one when the digests covered the game's code, otherwise the one from start(), in which the
// service key and session id are null.
void GameReader::openGameIndex(Result<GameFiles, NetworkError> result) {
    if (tornDown_) return;
    if (result.isFailure()) {
        const auto& error = result.error();
        if (error.kind == NetworkError::Kind::file) return reportFailure("File(s) not found or do not match signatures");
        if (error.kind == NetworkError::Kind::game) return reportFailure("Error downloading or unpacking the game");
        return reportFailure(description(error));
    }
    // With no web view there is nothing to load the page into, and it is not a failure to report.
    if (!webView()) return;
    const GameFiles& files = result.value();
    if (files.digestsChecked && launchAnswer_) {
        // Must come before loadDocument: pageDidFinishLoading evaluates whatever script
        // game->config holds when the page is ready.
        game->config = makeGameConfig(*launchAnswer_, *game, true);
    } else if (gameLogger) {
        gameLogger->addLog(GameLogType::sdkWarn, gameLoaded, gameRetry,
                           GameFileCheck::listsCodeDigest(*game)
                               ? "The game's files do not match the digests of its launch answer: the page gets no "
                                 "service key or session id"
                               : "The game lists no digest of its code: the page gets no service key or session id");
    }
    // The game's folder is the page's to read.
    host_->loadDocument(platform::URL::fileURL(files.indexPath), std::nullopt, "openGameIndex(_:)");
}

// Runs for a reloaded page as well, which is why the script stays in game->config after its first
// use. The text direction is sent ahead of the script, so the start-up code meets a page that
// already has it.
void GameReader::pageDidFinishLoading(platform::WebView& view) {
    if (gameFailure) return;
    setProgress(1.0);
    view.evaluateJavaScript(std::string("document.documentElement.dir='") +
                            (Kestrevane::shared().isRightToLeft() ? "rtl" : "ltr") + "'");
    view.evaluateJavaScript(game->config);
}

void GameReader::pageDidFailLoading(const std::string&, const std::string& reason) {
    // Cleared before the report, which writes this flag into its log entry. A close from here on
    // no longer waits for the page either.
    gameLoaded = false;
    reportFailure("The game page could not be shown: " + reason);
}

// The game page went with its process: its index loads again under the loading cover, and the
// page starts as it did the first time.
void GameReader::pageShouldReload() {
    // Until the page reports itself loaded again, closeGame ends the game itself and does not ask
    // a page that cannot answer.
    gameLoaded = false;
    if (placeholderView) {
        placeholderView->setAlpha(1.0);
        placeholderView->setHidden(false);
    }
    setShowClose(true);
    host_->reloadDocument("webViewWebContentProcessDidTerminate(_:)");
}

// The game goes to another page of its own (or reloads its page): the new page gets the start-up
// script when it has loaded and reports itself loaded as the first did.
void GameReader::pageWillShowItsOwnDocument() { gameLoaded = false; }

void GameReader::reportFailure(const std::string& message) {
    // The log is sent at once, with the failure as its newest entry, and not left for the save
    // when the reader closes.
    if (gameLogger) {
        gameLogger->addLog(GameLogType::sdkError, gameLoaded, gameRetry, message);
        gameLogger->send();
    }
    // The host is told directly, within this call, unlike the events of sendGameEventLater; its
    // handler runs before the refresh cover is shown.
    auto& entry = Kestrevane::shared();
    if (entry.gameEvent)
        entry.gameEvent(KSVEvent::Game{KSVEvent::Game::GameFailure{
            DataFactory::gameStoryData(gameDataInfo(), game->storyType), message}});
    if (refreshPalceholderView) refreshPalceholderView->setHidden(false);
    if (auto progress = progressView()) progress->setHidden(true);
}

// ---- configuration -----------------------------------------------------------------------------

nlohmann::ordered_json GameReader::gameConfigObject(const SingleGame&, const Game& game, bool credentialsChecked) {
    // Builds the object the page receives. Values that may be missing are treated in two ways:
    // sessionId, apiKey and appPackageId stay in the object as null, whereas deviceId and
    // variables are left out entirely when they are disabled or empty.
    auto& network = NetworkService::shared();
    auto& entry = Kestrevane::shared();
    const auto session = network.session();
    const auto serviceKey = network.serviceKey();
    const auto settings = network.settings();
    const auto app = platform::AppInfo::current();

    nlohmann::ordered_json config;
    config["sessionId"] = credentialsChecked && session ? nlohmann::ordered_json(session->id) : nullptr;
    config["lang"] = entry.currentLanguage();
    config["apiKey"] = credentialsChecked && serviceKey ? nlohmann::ordered_json(*serviceKey) : nullptr;
    config["appPackageId"] = app.bundleIdentifier ? nlohmann::ordered_json(*app.bundleIdentifier) : nullptr;
    // Stays empty without settings or when the id cannot be encoded, so the page finds a string in
    // any case. An id "a b" goes out as "a%20b".
    std::string userID;
    if (settings) userID = platform::addingPercentEncoding(settings->userID, platform::URLCharacterSet::urlQueryAllowed())
                               .value_or(std::string());
    config["userId"] = userID;
    config["sdkVersion"] = Kestrevane::VersionSDK();
    std::string base = network.baseURL(serviceKey);
    // Cuts the version part out of the address wherever it occurs: "host/v2/" becomes "host/". The
    // search goes on from the place of the cut.
    for (auto at = base.find("v2/"); at != std::string::npos; at = base.find("v2/", at)) base.erase(at, 3);
    config["apiBaseUrl"] = base;
    config["userAgent"] = NetworkService::userAgent();
    config["placeholders"] = configPlaceholders();
    config["screenOrientation"] = orientationText();
    config["fullScreen"] = game.fullScreen;
    // Keeps its default values when the application has no window; otherwise the first window's
    // insets are taken.
    platform::EdgeInsets insets;
    auto windows = platform::Application::shared().windows();
    if (!windows.empty()) insets = windows.front()->safeAreaInsets();
    config["safeAreaInsets"] = {{"top", insets.top}, {"left", insets.left}, {"right", insets.right}, {"bottom", insets.bottom}};
    config["gameInstanceId"] = game.id;
    if (entry.isDeviceIDEnabled) config["deviceId"] = platform::DeviceInfo::currentIdentifierForVendor().value_or("");
    const auto options = entry.localOptions();
    if (!options.empty()) config["variables"] = options;
    return config;
}

// Returns the start-up code with the configuration written in place of each marker. Code without a
// marker comes back unchanged, and an answer without code gives an empty script.
std::string GameReader::makeGameConfig(const SingleGame& answer, const Game& game, bool credentialsChecked) {
    std::string script = answer.initCode.value_or("");
    // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
    // would throw on a placeholder or user id with broken bytes.
    const std::string text =
        gameConfigObject(answer, game, credentialsChecked).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const std::string marker = kConfigPlaceholder;
    // The search resumes behind the inserted text. A placeholder whose value is {{%sdkConfig}} is
    // written with quotes around it and so equals the marker; searching from the old position
    // would expand it again without end.
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + text.size()))
        script.replace(at, marker.size(), text);
    return script;
}

// ---- refresh -------------------------------------------------------------------------------------

void GameReader::refreshTouch() { refreshGame(); }

// Starts the same game over from nothing: its files are removed, then it is launched and fetched
// as on the first visit.
void GameReader::refreshGame() {
    // Raised here and not just in start(), so that progress or files of the old request cannot
    // reach the reset screen while the removal runs.
    ++filesRequest_;
    gameFailure = false;
    retryCount = 0;
    if (auto lottie = std::dynamic_pointer_cast<LottiePlaceholderProtocol>(placeholderProgressView)) {
        lottie->resetProgress();
    } else {
        setProgress(0);
    }
    if (refreshPalceholderView) refreshPalceholderView->setHidden(true);
    if (auto progress = progressView()) progress->setHidden(false);
    // Comes before the removal, so the old page is not left running while its files are deleted.
    loadBlank();
    std::weak_ptr<GameReader> weak = weakSelf();
    // The result of the removal is ignored: the launch follows whether or not the files could be
    // deleted. The move to the main queue means the completion may come on any queue.
    GameFileManager::removeGame(*game, [weak](bool) {
        platform::MainQueue::shared().async([weak] {
            if (auto reader = weak.lock()) reader->getGameIfNeeded();
        });
    });
}

// Reuses the open reader for another instance. Unlike refreshGame it leaves the files on disk
// alone, but it replaces the game and its logger, so everything shown for the old instance is
// reset first.
void GameReader::refreshGameInstance(const std::string& id) {
    ++filesRequest_;
    // The answer belongs to the old instance; without this a script for the new one could be built
    // from it.
    launchAnswer_.reset();
    gameFailure = false;
    retryCount = 0;
    if (placeholderImage) placeholderImage->setImage(nullptr);
    if (refreshPalceholderView) refreshPalceholderView->setHidden(true);
    if (auto progress = progressView()) progress->setHidden(false);
    if (auto lottie = std::dynamic_pointer_cast<LottiePlaceholderProtocol>(placeholderProgressView))
        lottie->setAnimationData(std::nullopt);
    setProgress(0);
    if (placeholderView) {
        placeholderView->setAlpha(1.0);
        placeholderView->setHidden(false);
    }
    setShowClose(true);
    loadBlank();
    gameLoaded = false;

    // The records of the instance left behind are kept before its logger goes.
    if (gameLogger) gameLogger->save();
    game = std::make_shared<Game>(id);
    storyID = game->storyID;
    slideIndex = game->slideIndex;
    feedStories = game->feedStories;
    gameLogger = GameLogger::make(id);

    // Holds the new id alone; notificationInfo, which gameDataInfo would add, is not included.
    const platform::UserInfo info{{"gameId", id}};
    sendGameEventLater(KSVEvent::Game::StartGame{DataFactory::gameStoryData(info, game->storyType)});
    postGameNotification(NotificationNames::StartGame, info);

    std::weak_ptr<GameReader> weak = weakSelf();
    // The id is read when the delay ends, not now: after two changes within 0.1 seconds both
    // launches ask for the later instance.
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        if (auto reader = weak.lock()) reader->getGameIfNeeded();
    });
}

// ---- closing -------------------------------------------------------------------------------------

void GameReader::closeTouch() {
    closeGame([] {});
}

// Each call adds one completion and then acts on how far the end has come. A torn-down reader runs
// it at once, a finishing one leaves by dismissal, a second request joins the first, and an
// unloaded game is ended here. Only a loaded game is asked to close itself, with a time limit on
// its answer.
void GameReader::closeGame(std::function<void()> complete) {
    if (auto controller = customGoodsController.lock()) controller->dismiss(false);
    // An empty function is replaced by one that does nothing: the handlers can then be called
    // unchecked, and the size of the list still counts the requests.
    closeGameHandlers_.push_back(complete ? std::move(complete) : [] {});
    if (tornDown_) return runCloseHandlers();
    if (finishing_) {
        // The page has already said the game ended: nothing is asked of it any more. The
        // reader leaves (unless it is leaving already), and the dismissal runs the completions.
        if (!dismissing_) dismissAndTearDown();
        return;
    }
    if (closeGameHandlers_.size() > 1) return; // a close is under way; this completion joins it
    if (!gameLoaded) return closeUnloaded();
    evaluate("closeGameReader()");
    // A page that does not answer is closed as one that never loaded.
    const auto round = ++closeRound_;
    std::weak_ptr<GameReader> weak = weakSelf();
    platform::MainQueue::shared().asyncAfter(closeAnswerTimeout, [weak, round] {
        auto reader = weak.lock();
        // The round tells whether this timer still matters. A first close makes it 1; if the
        // page's answer leads to beginFinishing it becomes 2, and the timer, still holding 1, does
        // nothing.
        if (!reader || reader->closeRound_ != round || !reader->hasPendingClose() || reader->tornDown_) return;
        logWarning(KSVLogLevel::reader, "The game page did not answer the close request", "closeGame(complete:)",
                   __LINE__);
        reader->closeUnloaded();
    });
}

// From here the end is not begun a second time: closeUnloaded returns at once and closeGame stops
// asking the page. The new round number disarms a waiting close timer.
void GameReader::beginFinishing() {
    finishing_ = true;
    ++closeRound_;
}

void GameReader::closeUnloaded() {
    // The end is already on its way (the page's own, or an earlier close): the dismissal that
    // follows it runs the waiting completions.
    if (finishing_) return;
    beginFinishing();
    const auto info = gameDataInfo();
    sendGameEventLater(KSVEvent::Game::CloseGame{DataFactory::gameStoryData(info, game->storyType)});
    postGameNotification(NotificationNames::CloseGame, info);
    // One party is told, not both: the opener if it still exists, otherwise the host's callback.
    // The page gave no result, so the values are empty.
    if (auto opener = delegate.lock()) {
        opener->gameComplete("", std::nullopt, std::nullopt, 0, 0, true);
    } else if (auto callback = Kestrevane::shared().gameComplete) {
        callback("", std::nullopt, std::nullopt);
    }
    dismissAndTearDown();
}

// The list is taken out before it is run, so each completion runs once. A completion that calls
// closeGame adds to a fresh list and does not disturb this loop; a later call finds nothing left
// to run.
void GameReader::runCloseHandlers() {
    ++closeRound_;
    auto handlers = std::exchange(closeGameHandlers_, {});
    for (auto& handler : handlers) handler();
}

void GameReader::dismissAndTearDown() {
    // Stays set through the retries, so a closeGame in the meantime adds its completion without
    // starting a second dismissal.
    dismissing_ = true;
    std::weak_ptr<GameReader> weak = weakSelf();
    auto done = [weak] {
        if (auto reader = weak.lock()) {
            reader->runCloseHandlers();
            reader->tearDown();
        }
    };
    // The presenter is asked where there is one; otherwise the reader dismisses itself. The
    // completions run before the tear-down, while the reader still has its web view and delegate.
    auto presenter = presentingViewController();
    const bool accepted = presenter ? presenter->dismiss(true, std::move(done)) : dismiss(true, std::move(done));
    if (!accepted) {
        // Refused while a presentation or dismissal runs (the game was closed as it came in):
        // tried again once that has ended, so that the completions and the tear-down happen.
        platform::MainQueue::shared().asyncAfter(kGameDismissRetryDelay, [weak] {
            if (auto reader = weak.lock(); reader && !reader->tornDown_) reader->dismissAndTearDown();
        });
    }
}

void GameReader::presentController(std::shared_ptr<platform::ViewController> controller,
                                   platform::ModalPresentationStyle modalPresentationStyle,
                                   platform::ModalTransitionStyle modalTransitionStyle) {
    if (!controller) return;
    controller->setModalPresentationStyle(modalPresentationStyle);
    controller->setModalTransitionStyle(modalTransitionStyle);
    // Lets the presented controller decide on the status bar even when its presentation style is
    // not full screen.
    controller->setModalPresentationCapturesStatusBarAppearance(true);
    present(controller, true);
}

// Reached both from viewDidDisappear and from the dismissal's completion, so it has to bear being
// run twice: what it stops is reset or emptied along the way.
void GameReader::tearDown() {
    // Set before the completions run below: a closeGame called from one of them is then completed
    // at once, and late launch or file answers are ignored.
    tornDown_ = true;
    // A game closed before it loaded never completes its timing: it is forgotten.
    if (gameProfileKey) ProfilingManager::shared().cancelTask(*gameProfileKey);
    gameProfileKey.reset();
    // A reader that goes another way (dismissed by its presenter) still ends every close asked.
    runCloseHandlers();
    delegate.reset();
    if (uploadManager) uploadManager->cancelAll();
    host_->releaseWebView();
    gameLogger = nullptr;
    if (accelerometer) accelerometer->stop();
    accelerometer = nullptr;
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Emptied so that the destructor does not remove the same tokens again.
    observers_.clear();
}

// ---- background ----------------------------------------------------------------------------------

void GameReader::enterBackground() {
    // Neither this script nor the one in enterForeground is sent while goodsShowing is set, so a
    // return to the app does not resume the game behind the goods.
    if (!goodsShowing) evaluate("pauseUI()");
}

void GameReader::enterForeground() {
    if (!goodsShowing) evaluate("resumeUI()");
}

// ---- motion sensor -------------------------------------------------------------------------------

void GameReader::initUserAccelerationSensor(double frequency) {
    // A rejected frequency gives no manager. The page gets the error, and a sensor set up earlier
    // stays in place, since the replacement comes further down.
    auto manager = AccelerometerManager::make(frequency);
    if (!manager) {
        evaluate(GameScripts::sensorError(AccelerometerError::optionsError("Invalid frequency")));
        return;
    }
    std::weak_ptr<GameReader> weak = weakSelf();
    // The reader owns the manager and the manager owns this handler: a strong reference here would
    // keep both alive for good.
    manager->dataHandler = [weak](const AccelerometerData& data) {
        if (auto reader = weak.lock()) reader->evaluate(GameScripts::sensorRead(data));
    };
    manager->errorHandler = [weak](const AccelerometerError& error) {
        if (auto reader = weak.lock()) reader->evaluate(GameScripts::sensorError(error));
    };
    // The old sensor is stopped before it is let go. The new one is not started here; the page has
    // to ask for that separately.
    if (accelerometer) accelerometer->stop();
    accelerometer = std::move(manager);
}

// Needs a successful initUserAccelerationSensor first; without it the page gets the "not created"
// error.
void GameReader::startUserAccelerationSensor() {
    if (!accelerometer) {
        evaluate(GameScripts::sensorError(AccelerometerError::notCreatedError()));
        return;
    }
    // The page hears of an activation when start() reports success; on false this method sends
    // nothing.
    if (accelerometer->start()) evaluate(GameScripts::sensorActivate());
}

void GameReader::stopUserAccelerationSensor() {
    if (!accelerometer) {
        evaluate(GameScripts::sensorError(AccelerometerError::notCreatedError()));
        return;
    }
    // The manager is kept, so the page can start it again without a new initialisation.
    accelerometer->stop();
}

} // namespace kestrevane
