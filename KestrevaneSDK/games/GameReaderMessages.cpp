// The game reader's side of the game page's messages (GameScriptBridge.h reads and checks them):
// the game's life (loaded, brought forward, completed, reloaded, failed), its links and events,
// its console lines, its local data, goods and file uploads.
#include <utility>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScriptBridge.h"
#include "KestrevaneSDK/games/GameScripts.h"
#include "KestrevaneSDK/games/LottiePlaceholderProtocol.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/ugc/FilePickerBridge.h"
#include "KestrevaneSDK/ugc/FileUploadRecords.h"
#include "KestrevaneSDK/ugc/UploadManager.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/HapticManager.h"

namespace kestrevane {

namespace {

// Every log call in this file passes this one name, so a line logged by any of the handlers below
// is filed under the message callback and not under the handler's own name.
constexpr const char* kGameMessagesFunction = "userContentController(_:didReceive:)";

// The user is read afresh from the network settings at each call. Without settings there is no
// user, and both callers then return false before they touch the cache or the page.
std::optional<std::string> instanceUserID() {
    auto settings = NetworkService::shared().settings();
    if (!settings) return std::nullopt;
    return settings->userID;
}

} // namespace

// ---- the game's life -----------------------------------------------------------------------------

void GameReader::relaunchSoon() {
    // The delayed task holds the reader weakly: one that goes away during the 0.1 delay is not
    // kept alive and is not loaded again. Both the automatic retry in loadDidFail() and the page's
    // own reload request come through here.
    std::weak_ptr<GameReader> weak = weakSelf();
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        if (auto alive = weak.lock()) alive->getGameIfNeeded();
    });
}

void GameReader::gameDidLoad() {
    // loadDidFail() sets this flag before it loads the blank page, so a late "loaded" message from
    // the failed attempt changes nothing. A retry clears the flag first, or its own load would be
    // dropped here too.
    if (gameFailure) return;
    if (gameProfileKey) {
        ProfilingManager::shared().completeTask(*gameProfileKey, platform::Clock::shared().now(), TimingKind::gameInit,
                                                std::nullopt);
        // Clearing the key ends the init timing once: a page that reports its load again after a
        // reload does not complete the same task twice.
        gameProfileKey.reset();
    }
    // From here on loadDidFail() returns at once, so a failure reported after the load neither
    // blanks the page nor uses up a retry.
    gameLoaded = true;
    if (auto lottie = std::dynamic_pointer_cast<LottiePlaceholderProtocol>(placeholderProgressView)) {
        std::weak_ptr<GameReader> weak = weakSelf();
        // An animated cover plays to its end before the page is told to come forward; any other
        // cover lets the script run at once. The cover itself stays up here: revealGame(), reached
        // through bringForward(), is what fades it.
        lottie->finishAnimationWith([weak] {
            if (auto alive = weak.lock()) alive->evaluate("gameShouldForeground()");
        });
    } else {
        evaluate("gameShouldForeground()");
    }
}

void GameReader::bringForward(std::optional<bool> showCloseButton) {
    // An absent value leaves the close button as it is; only an explicit true or false changes it.
    if (showCloseButton) setShowClose(*showCloseButton);
    std::weak_ptr<GameReader> weak = weakSelf();
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        if (auto alive = weak.lock()) alive->revealGame();
    });
}

void GameReader::completeGame(const GameCompletion& completion) {
    // The game's end is reported once, however often the page says it.
    if (isFinishing()) return;
    // This is a local copy: the result added to it below travels with the finish event and its
    // notification, and does not change the reader's own data.
    auto info = gameDataInfo();
    const auto& result = completion.result;
    // An absent result and an empty one both count as closing without finishing. For example, ""
    // sends CloseGame, while "120" sends FinishGame and also puts "120" under "result" in the
    // notification.
    if (!result || result->empty()) {
        sendGameEventLater(KSVEvent::Game::CloseGame{DataFactory::gameStoryData(info, game->storyType)});
        platform::NotificationCenter::defaultCenter().post(NotificationNames::CloseGame, info);
    } else {
        info["result"] = *result;
        sendGameEventLater(KSVEvent::Game::FinishGame{DataFactory::gameStoryData(info, game->storyType), *result});
        platform::NotificationCenter::defaultCenter().post(NotificationNames::FinishGame, info);
    }
    HapticManager::shared().stop();

    // A completion that names an instance refreshes the game in place and stops here: the reader
    // is not marked as finishing, not dismissed, and neither the opener nor the host hears
    // gameComplete from this method.
    if (completion.instance) {
        refreshGameInstance(*completion.instance);
        return;
    }
    // Marking comes before the callbacks below, so that a completion arriving while one of them
    // runs is turned away by the isFinishing() check at the top.
    beginFinishing();
    auto& entry = Kestrevane::shared();
    const auto& story = completion.story;
    // One road is taken, in this order: a living opener, then a link, then a story, then the
    // host's plain callback. The opener gets everything at once; without a story it receives 0 and
    // 0 for story and slide, with the last argument true to tell them from real values.
    if (auto opener = delegate.lock()) {
        opener->gameComplete(completion.data, result, completion.link, story ? story->first : 0,
                             story ? story->second : 0, !story);
    } else if (completion.link) {
        // The opener is already known to be gone on this road, so openLink() goes to the host's
        // action handler or, without one, to the system. The host's gameComplete still follows
        // with the same link.
        openLink(*completion.link);
        if (entry.gameComplete) entry.gameComplete(completion.data, result, completion.link);
    } else if (story) {
        std::weak_ptr<GameReader> weak = weakSelf();
        // The story id and slide are copied into the callback because the completion is only a
        // reference and may be gone when the reader has closed. With a story of {42, 3}, the start
        // card becomes 3 and story 42 is opened.
        entry.closeReader([weak, storyID = story->first, slide = story->second] {
            auto& entryObject = Kestrevane::shared();
            // The start card and the show action must be set before the open call, which is handed
            // only the story id.
            entryObject.startCardIndex = static_cast<int>(slide);
            entryObject.showAction = ShowStoryAction::open;
            entryObject.openSingleStoryFromReader(static_cast<long>(storyID), std::nullopt);
            // Close handlers and teardown run inside the callback, after the next story has been
            // asked for. That is why this road returns early and skips dismissAndTearDown() below.
            if (auto alive = weak.lock()) {
                alive->runCloseHandlers();
                alive->tearDown();
            }
        });
        return;
    } else if (entry.gameComplete) {
        entry.gameComplete(completion.data, result, std::nullopt);
    }
    dismissAndTearDown();
}

// The opener, else the host's action handler, else the system (only links that open something
// rather than run or read it).
void GameReader::openLink(const std::string& link) {
    if (auto opener = delegate.lock()) return opener->openUrl(link);
    auto& entry = Kestrevane::shared();
    if (entry.onActionWith) return entry.onActionWith(link, ActionType::game, std::nullopt);
    openExternalLink(link, kGameMessagesFunction, __LINE__);
}

// A link posted by the page must first pass the page host's check for the message road; when the
// host says no, nothing is opened and nothing is answered.
void GameReader::openPostedLink(const std::string& link) {
    if (host_->linkGoesOn(link, PageHost::LinkRoad::message)) openLink(link);
}

void GameReader::sendGameEvent(const std::string& name, const platform::UserInfo& payload) {
    // A reader opened without notification info still sends its event, built from an empty info.
    const auto info = notificationInfo.value_or(platform::UserInfo{});
    sendGameEventLater(KSVEvent::Game::EventGame{DataFactory::gameStoryData(info, game->storyType), name, payload});
}

void GameReader::reloadRequested() {
    // This undoes what revealGame() left behind. The cover ended at alpha 0 and hidden, so both
    // must be set back, or it would stay invisible over the reloading page. Progress starts again
    // from 0.
    if (placeholderProgressView) placeholderProgressView->setProgress(0);
    if (placeholderView) {
        placeholderView->setAlpha(1.0);
        placeholderView->setHidden(false);
    }
    // The close button is shown whatever the page chose before, so the user can leave while the
    // game loads again.
    setShowClose(true);
    relaunchSoon();
}

void GameReader::loadDidFail(const std::string& reason, bool canTryReload) {
    if (gameLoaded) return;
    // The flag must be up before the blank page replaces the game, so that gameDidLoad() ignores
    // whatever the old page still reports.
    gameFailure = true;
    loadBlank();
    if (gameLogger) {
        // The record is written before the retry counter moves, so it carries the number of the
        // attempt that failed: 0 for the first load, 1 for the first retry.
        gameLogger->addLog(GameLogType::gameError, gameLoaded, gameRetry, reason);
        gameLogger->send();
    }
    auto& entry = Kestrevane::shared();
    if (entry.gameEvent)
        entry.gameEvent(KSVEvent::Game{
            KSVEvent::Game::GameFailure{DataFactory::gameStoryData(gameDataInfo(), game->storyType), reason}});
    // With a retryCount of 2, the first two failures raise gameRetry to 1 and then 2 and load
    // again; the third finds 2 < 2 false and shows the refresh cover. A failure that may not be
    // reloaded goes straight to that cover.
    if (canTryReload && gameRetry < retryCount) {
        ++gameRetry;
        gameFailure = false;
        relaunchSoon();
    } else {
        if (refreshPalceholderView) refreshPalceholderView->setHidden(false);
        if (auto progress = progressView()) progress->setHidden(true);
    }
}

void GameReader::logConsole(const GameConsoleLine& line, const nlohmann::json& value) {
    // Only a string value gives text for the logs; any other JSON value is logged as an empty
    // text. Listeners of the notification still get the value whole, under "message".
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    platform::UserInfo info{{"name", game->name()}, {"version", game->version()}, {"id", game->id}};
    // Story and slide are put in only when the game has them, so a listener must expect either key
    // to be missing.
    if (game->storyID) info["storyID"] = *game->storyID;
    if (game->slideIndex) info["index"] = *game->slideIndex;
    info["result"] = platform::UserInfo{
        {"type", std::string(line.type)}, {"source", std::string("Playvault")}, {"message", value}};
    if (gameLogger) gameLogger->addLog(line.record, gameLoaded, gameRetry, text);
    platform::NotificationCenter::defaultCenter().post(line.notification, info);
    // A prefix wins over the error flag: a prefixed line is logged as a plain message even if it
    // is also marked as an error.
    if (line.prefix) {
        logMessage(KSVLogLevel::js, line.prefix + text, kGameMessagesFunction, __LINE__);
    } else if (line.error) {
        logError(KSVLogLevel::js, text, kGameMessagesFunction, __LINE__);
    } else {
        logWarning(KSVLogLevel::js, text, kGameMessagesFunction, __LINE__);
    }
}

// ---- local data ----------------------------------------------------------------------------------

bool GameReader::saveInstanceData(const nlohmann::json& data, bool send) {
    const auto userID = instanceUserID();
    if (!userID) return false;
    // The text is compact, and invalid UTF-8 is replaced rather than refused: the library's
    // default handler would throw here and the save would be lost.
    const std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    LocalCacheManager::shared().set(text, GameManager::instanceDataKey(*userID, game->id), LocalCacheType::game);
    // Any JSON value is stored, but only an object is sent on. What is sent is parsed from the
    // stored text, so both copies hold the same replaced characters and the same key order.
    if (send && data.is_object()) game->sendInstanceUserData(platform::JSONReader::parseOrdered(text));
    return true;
}

bool GameReader::answerInstanceData(const std::string& callback, const std::string& id) {
    const auto userID = instanceUserID();
    if (!userID) return false;
    const auto value = GameManager::instanceData(*userID, game->id);
    // A user with nothing stored for this game gets "{}", so the page's callback has an object to
    // read. Without a user the method returns false and the callback is not run from here.
    evaluate(GameScripts::localData(callback, id, value.value_or("{}")));
    return true;
}

// ---- goods and files -----------------------------------------------------------------------------

void GameReader::showGoods(const std::vector<std::string>& skus, const std::string& widgetID) {
    // One widget at a time: a second request is dropped while the first shows, and the page is not
    // paused again. The two close operations of the delegate clear the flag.
    if (goodsShowing) return;
    evaluate("pauseUI()");
    // Showing before the widget is built: a widget that closes while it is set up (no goods
    // lookup) then finds it showing and resumes the page.
    goodsShowing = true;
    auto self = this->self();
    std::optional<StorySource> source;
    if (notificationInfo) {
        if (auto text = platform::userInfoValue<std::string>(*notificationInfo, "source"))
            source = fromRawStorySource(*text);
    }
    // Without a view of the host's own, the built-in widget is attached inside this reader;
    // otherwise a controller is presented over it. Both report their end back to this reader,
    // which then resumes the page.
    if (!Kestrevane::shared().goodsView) {
        auto goods = GoodsView::create();
        goods->skus = skus;
        goods->delegate = std::static_pointer_cast<GoodsViewDelegate>(self);
        goods->bottomStep = 0;
        goods->widgetID = widgetID;
        goods->storyID = storyID;
        if (slideIndex) goods->slideIndex = static_cast<int>(*slideIndex);
        goods->storyTitle = game->storyTitle;
        goods->storyTags = game->storyTags;
        goods->storyType = game->storyType;
        if (game->cardsCount) goods->cardsCount = static_cast<int>(*game->cardsCount);
        goods->feedStories = game->feedStories;
        goods->source = source;
        // The widget is attached only once its fields and delegate are set, since it may already
        // need them, or close, while it is being set up.
        goods->attach(view());
        goodsView = goods;
        return;
    }
    auto controller = std::make_shared<CustomGoodsController>();
    controller->skus = skus;
    controller->readerFrame = view()->frame();
    controller->delegate = std::static_pointer_cast<CustomGoodsControllerDelegate>(self);
    controller->widgetID = widgetID;
    controller->feedStories = feedStories;
    controller->prepareForPresentation();
    present(controller, true);
    customGoodsController = controller;
}

void GameReader::openFilePicker(const std::string& request) {
    if (!FilePickerBridge::isConnected()) {
        logWarning(KSVLogLevel::initializ, "KSVFilePicker.xcframework not connected", kGameMessagesFunction, __LINE__);
        return;
    }
    logMessage(KSVLogLevel::reader, "Filepicker: " + request, kGameMessagesFunction, __LINE__);
    std::weak_ptr<GameReader> weak = weakSelf();
    // The picker answers with a script to run in the page. It may answer long after the request,
    // so the callback does nothing once the reader is gone.
    FilePickerBridge::openFilePicker(request, self(), [weak](const std::string& script) {
        if (auto alive = weak.lock()) alive->evaluate(script);
    });
}

void GameReader::uploadFile(const FileUploadOptions& options) {
    // The manager is made at the first upload and kept, so that cancelUpload() reaches the same
    // one. Before any upload there is none, and a cancel is only logged.
    if (!uploadManager) uploadManager = UploadManager::make();
    std::weak_ptr<GameReader> weak = weakSelf();
    uploadManager->uploadFile(options, [weak](const FileUploadOptions& done, std::optional<std::string> response) {
        if (auto alive = weak.lock()) alive->sendUploadResult(done, response);
    });
}

void GameReader::cancelUpload(const std::string& uploadID) {
    if (uploadManager) uploadManager->cancelUpload(uploadID);
    logMessage(KSVLogLevel::network, "Upload cancel " + uploadID, kGameMessagesFunction, __LINE__);
}

// ---- the page host's reports ---------------------------------------------------------------------

void GameReader::pageDidPostMessage(const platform::ScriptMessage& message) {
    // Messages can still arrive after teardown; they are dropped before any handler touches the
    // reader.
    if (tornDown_) return;
    // The table is chosen by the flag that setupWebView() stored when it registered the handler
    // names, not by asking the bridge again, so the names the page can post to and the table that
    // answers them agree.
    GameScriptBridge::table(filePickerRegistered_).dispatch(*this, message);
}

} // namespace kestrevane
