#include "KestrevaneSDK/games/GameScriptBridge.h"

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScripts.h"
#include "KestrevaneSDK/games/LottiePlaceholderProtocol.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/ugc/FilePickerBridge.h"
#include "KestrevaneSDK/ugc/FileUploadRecords.h"
#include "KestrevaneSDK/ugc/UploadManager.h"
#include "KestrevaneSDK/util/HapticManager.h"
#include "KestrevaneSDK/util/VibrateSettings.h"

namespace kestrevane {

namespace {

using GameRoute = ScriptMessageTable<GameReader>::Route;
using K = ScriptKeyType;
using B = ScriptBodyKind;

constexpr const char* kGameBridgeFunction = "userContentController(_:didReceive:)";

// One row of the game table: the route, and whether it exists only with the picker module.
struct GameTableRow {
    GameRoute route;
    bool pickerOnly = false;
};

platform::UserInfo gameUserInfoOf(const nlohmann::json& object) {
    platform::UserInfo info;
    for (const auto& [key, value] : object.items()) info[key] = value;
    return info;
}

GameStoryData gameStoryDataFor(const GameReader& reader, const platform::UserInfo& info) {
    return DataFactory::gameStoryData(info, reader.game->storyType);
}

// A link the page asks to open: the opener, else the host's action handler, else the system
// (only links that open something rather than run or read it).
void followGameLink(GameReader& reader, const std::string& link) {
    if (auto opener = reader.delegate.lock()) return opener->openUrl(link);
    auto& entry = Kestrevane::shared();
    if (entry.onActionWith) return entry.onActionWith(link, ActionType::game, std::nullopt);
    openExternalLink(link, kGameBridgeFunction, __LINE__);
}

void relaunchSoon(GameReader& reader) {
    std::weak_ptr<GameReader> weak = std::static_pointer_cast<GameReader>(reader.shared_from_this());
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        if (auto alive = weak.lock()) alive->getGameIfNeeded();
    });
}

void playGameVibration(const VibrateSettings& settings) { HapticManager::shared().vibrateWith(settings); }

std::optional<ScriptMessageRefusal> refuseNegativePattern(const ScriptMessageBody& body,
                                                          const std::vector<std::int64_t>& pattern,
                                                          const std::string& key) {
    for (auto entry : pattern)
        if (entry < 0) return body.refuse(key, "holds a negative duration");
    return std::nullopt;
}

std::optional<std::string> localDataUserID() {
    auto settings = NetworkService::shared().settings();
    if (!settings) return std::nullopt;
    return settings->userID;
}

// ---- life of the game ----------------------------------------------------------------------------

ScriptMessageOutcome gameLoadedMessage(GameReader& reader, const ScriptMessageBody&) {
    if (reader.gameFailure) return {};
    if (reader.gameProfileKey) {
        ProfilingManager::shared().completeTask(*reader.gameProfileKey, platform::Clock::shared().now(),
                                                TimingKind::gameInit, std::nullopt);
        reader.gameProfileKey.reset();
    }
    reader.gameLoaded = true;
    if (auto lottie = std::dynamic_pointer_cast<LottiePlaceholderProtocol>(reader.placeholderProgressView)) {
        std::weak_ptr<GameReader> weak = std::static_pointer_cast<GameReader>(reader.shared_from_this());
        lottie->finishAnimationWith([weak] {
            if (auto alive = weak.lock()) alive->evaluate("gameShouldForeground()");
        });
    } else {
        reader.evaluate("gameShouldForeground()");
    }
    return {};
}

ScriptMessageOutcome foregroundCallbackMessage(GameReader& reader, const ScriptMessageBody& body) {
    if (body.value().is_string()) {
        auto parsed = platform::JSONReader::parse(body.value().get_ref<const std::string&>());
        if (parsed.is_object()) {
            auto found = parsed.find("showClose");
            if (found != parsed.end() && found->is_boolean()) reader.setShowClose(found->get<bool>());
        }
    }
    std::weak_ptr<GameReader> weak = std::static_pointer_cast<GameReader>(reader.shared_from_this());
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        if (auto alive = weak.lock()) alive->revealGame();
    });
    return {};
}

ScriptMessageOutcome gameCompleteMessage(GameReader& reader, const ScriptMessageBody& body) {
    // Everything is read and checked before anything changes.
    std::string data;
    if (const auto* value = body.member("data"); value && (value->is_object() || value->is_array()))
        data = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::optional<platform::UserInfo> result;
    if (const auto* value = body.object("result")) result = gameUserInfoOf(*value);
    std::optional<std::string> link;
    if (const auto* value = body.text("openUrl")) link = *value;
    std::optional<std::string> instance;
    if (const auto* value = body.object("openGameInstance")) {
        auto id = value->find("id");
        if (id != value->end() && id->is_string()) instance = id->get<std::string>();
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> story;
    if (const auto* value = body.object("openStory")) {
        auto id = value->find("id");
        if (id == value->end() || !scriptValueHasType(*id, K::integer))
            return body.refuse("openStory", "has no integer \"id\"");
        std::int64_t slide = 0;
        if (auto index = value->find("slideIndex"); index != value->end() && scriptValueHasType(*index, K::integer))
            slide = index->get<std::int64_t>();
        story = std::make_pair(id->get<std::int64_t>(), slide);
    }

    // The game's end is reported once, however often the page says it.
    if (reader.isFinishing()) return {};
    auto info = reader.gameDataInfo();
    if (!result || result->empty()) {
        GameReader::sendGameEventLater(KSVEvent::Game::CloseGame{gameStoryDataFor(reader, info)});
        platform::NotificationCenter::defaultCenter().post(NotificationNames::CloseGame, info);
    } else {
        info["result"] = *result;
        GameReader::sendGameEventLater(KSVEvent::Game::FinishGame{gameStoryDataFor(reader, info), *result});
        platform::NotificationCenter::defaultCenter().post(NotificationNames::FinishGame, info);
    }
    HapticManager::shared().stop();

    if (instance) {
        reader.refreshGameInstance(*instance);
        return {};
    }
    reader.beginFinishing();
    auto& entry = Kestrevane::shared();
    if (auto opener = reader.delegate.lock()) {
        opener->gameComplete(data, result, link, story ? story->first : 0, story ? story->second : 0, !story);
    } else if (link) {
        followGameLink(reader, *link);
        if (entry.gameComplete) entry.gameComplete(data, result, link);
    } else if (story) {
        std::weak_ptr<GameReader> weak = std::static_pointer_cast<GameReader>(reader.shared_from_this());
        const auto [storyID, slide] = *story;
        entry.closeReader([weak, storyID = storyID, slide = slide] {
            auto& entryObject = Kestrevane::shared();
            entryObject.startCardIndex = static_cast<int>(slide);
            entryObject.showAction = ShowStoryAction::open;
            entryObject.openSingleStoryFromReader(static_cast<long>(storyID), std::nullopt);
            if (auto alive = weak.lock()) {
                alive->runCloseHandlers();
                alive->tearDown();
            }
        });
        return {};
    } else if (entry.gameComplete) {
        entry.gameComplete(data, result, std::nullopt);
    }
    reader.dismissAndTearDown();
    return {};
}

ScriptMessageOutcome openUrlMessage(GameReader& reader, const ScriptMessageBody& body) {
    followGameLink(reader, *body.text("url"));
    return {};
}

ScriptMessageOutcome eventMessage(GameReader& reader, const ScriptMessageBody& body) {
    const auto info = reader.notificationInfo.value_or(platform::UserInfo{});
    GameReader::sendGameEventLater(KSVEvent::Game::EventGame{gameStoryDataFor(reader, info), *body.text("name"),
                                                gameUserInfoOf(*body.object("payload"))});
    return {};
}

ScriptMessageOutcome reloadMessage(GameReader& reader, const ScriptMessageBody&) {
    if (reader.placeholderProgressView) reader.placeholderProgressView->setProgress(0);
    if (reader.placeholderView) {
        reader.placeholderView->setAlpha(1.0);
        reader.placeholderView->setHidden(false);
    }
    reader.setShowClose(true);
    relaunchSoon(reader);
    return {};
}

ScriptMessageOutcome gameLoadFailedMessage(GameReader& reader, const ScriptMessageBody& body) {
    if (reader.gameLoaded) return {};
    const std::string reason = *body.text("reason");
    const bool canTryReload = *body.boolean("canTryReload");
    reader.gameFailure = true;
    if (reader.webView) {
        if (auto blank = platform::URL::make("about:blank"))
            reader.webView->load(platform::URLRequest(*blank, platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60));
    }
    if (reader.gameLogger) {
        reader.gameLogger->addLog(GameLogType::gameError, reader.gameLoaded, reader.gameRetry, reason);
        reader.gameLogger->send();
    }
    auto& entry = Kestrevane::shared();
    if (entry.gameEvent)
        entry.gameEvent(KSVEvent::Game{KSVEvent::Game::GameFailure{gameStoryDataFor(reader, reader.gameDataInfo()), reason}});
    if (canTryReload && reader.gameRetry < reader.retryCount) {
        ++reader.gameRetry;
        reader.gameFailure = false;
        relaunchSoon(reader);
    } else {
        if (reader.refreshPalceholderView) reader.refreshPalceholderView->setHidden(false);
        if (auto progress = std::dynamic_pointer_cast<platform::View>(reader.placeholderProgressView))
            progress->setHidden(true);
    }
    return {};
}

// ---- console lines ----------------------------------------------------------------------------

struct ConsoleKind {
    const char* type;
    GameLogType record;
    const char* notification;
    const char* prefix; // message prefix; nullptr: a warning or an error line
    bool error;
};

GameRoute consoleRoute(const char* name, ConsoleKind kind) {
    return GameRoute(name, B::any, {}, [kind](GameReader& reader, const ScriptMessageBody& body) -> ScriptMessageOutcome {
        const std::string text = body.value().is_string() ? body.value().get<std::string>() : std::string();
        const Game& game = *reader.game;
        platform::UserInfo info{{"name", game.name()}, {"version", game.version()}, {"id", game.id}};
        if (game.storyID) info["storyID"] = *game.storyID;
        if (game.slideIndex) info["index"] = *game.slideIndex;
        platform::UserInfo result{{"type", std::string(kind.type)}, {"source", std::string("Playvault")}, {"message", body.value()}};
        info["result"] = result;
        if (reader.gameLogger) reader.gameLogger->addLog(kind.record, reader.gameLoaded, reader.gameRetry, text);
        platform::NotificationCenter::defaultCenter().post(kind.notification, info);
        if (kind.prefix) {
            logMessage(KSVLogLevel::js, kind.prefix + text, kGameBridgeFunction, __LINE__);
        } else if (kind.error) {
            logError(KSVLogLevel::js, text, kGameBridgeFunction, __LINE__);
        } else {
            logWarning(KSVLogLevel::js, text, kGameBridgeFunction, __LINE__);
        }
        return {};
    });
}

// ---- services ------------------------------------------------------------------------------------

ScriptMessageOutcome clipboardMessage(GameReader&, const ScriptMessageBody& body) {
    const auto* type = body.text("type");
    const auto* value = body.text("textValue");
    if (type && *type == "text" && value) platform::Pasteboard::general().setString(*value);
    return {};
}

ScriptMessageOutcome shareMessage(GameReader& reader, const ScriptMessageBody& body) {
    reader.shareID = *body.text("id");
    reader.share(body.value());
    return {};
}

ScriptMessageOutcome apiRequestMessage(GameReader& reader, const ScriptMessageBody& body) {
    WebViewRequest request;
    try {
        request = WebViewRequest::decode(body.value());
    } catch (const DecodingError& error) {
        return body.refuse(error.codingPath().empty() ? "body" : error.codingPath(),
                           "does not decode: " + error.debugDescription());
    }
    if (!GameScripts::isCallbackName(request.callback)) return body.refuse("cb", "must be a dotted identifier");
    std::optional<std::string> key;
    if (!request.profilingKey.empty())
        key = ProfilingManager::shared().startTask(TimingKind::named, request.profilingKey, platform::Clock::shared().now());
    std::weak_ptr<GameReader> weak = std::static_pointer_cast<GameReader>(reader.shared_from_this());
    NetworkService::shared().webViewRequest(
        request, [weak, key, request](const Result<nlohmann::ordered_json, NetworkError>& result) {
            if (key) {
                ProfilingManager::shared().completeTask(*key, platform::Clock::shared().now(), TimingKind::named,
                                                        request.profilingKey);
            }
            auto alive = weak.lock();
            if (!alive) return;
            nlohmann::ordered_json answer = result.isSuccess()
                                                ? result.value()
                                                : nlohmann::ordered_json{{"status", "0"}, {"data", nullptr}, {"headers", nullptr}};
            alive->evaluate(SlideScriptBridge::apiReplyScript(request.callback, std::move(answer), request.id));
        });
    return {};
}

ScriptMessageOutcome setLocalDataMessage(GameReader& reader, const ScriptMessageBody& body) {
    const auto* data = body.member("data");
    if (!data->is_object() && !data->is_array()) return body.refuse("data", "must be an object or an array");
    const auto userID = localDataUserID();
    if (!userID) return body.refuse("body", "needs the user's settings");
    const std::string text = data->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    LocalCacheManager::shared().set(text, GameManager::instanceDataKey(*userID, reader.game->id), LocalCacheType::game);
    if (auto send = body.boolean("sendToServer"); send && *send && data->is_object())
        reader.game->sendInstanceUserData(platform::JSONReader::parseOrdered(text));
    return {};
}

ScriptMessageOutcome getLocalDataMessage(GameReader& reader, const ScriptMessageBody& body) {
    const std::string callback = *body.text("callback");
    if (!GameScripts::isCallbackName(callback)) return body.refuse("callback", "must be a dotted identifier");
    const auto userID = localDataUserID();
    if (!userID) return body.refuse("body", "needs the user's settings");
    const auto value = GameManager::instanceData(*userID, reader.game->id);
    reader.evaluate(GameScripts::localData(callback, *body.text("id"), value.value_or("{}")));
    return {};
}

ScriptMessageOutcome showGoodsMessage(GameReader& reader, const ScriptMessageBody& body) {
    std::vector<std::string> skus;
    for (const auto& item : *body.member("data")) {
        if (!item.is_string()) return body.refuse("data", "must be an array of texts");
        skus.push_back(item.get<std::string>());
    }
    if (reader.goodsShowing) return {};
    const std::string widgetID = *body.text("id");
    reader.evaluate("pauseUI()");
    // Showing before the widget is built: a widget that closes while it is set up (no goods
    // lookup) then finds it showing and resumes the page.
    reader.goodsShowing = true;
    auto& entry = Kestrevane::shared();
    auto self = std::static_pointer_cast<GameReader>(reader.shared_from_this());
    const Game& game = *reader.game;
    std::optional<StorySource> source;
    if (reader.notificationInfo) {
        if (auto text = platform::userInfoValue<std::string>(*reader.notificationInfo, "source"))
            source = fromRawStorySource(*text);
    }
    if (!entry.goodsView) {
        auto goods = GoodsView::create();
        goods->skus = skus;
        goods->delegate = std::static_pointer_cast<GoodsViewDelegate>(self);
        goods->bottomStep = 0;
        goods->widgetID = widgetID;
        goods->storyID = reader.storyID;
        if (reader.slideIndex) goods->slideIndex = static_cast<int>(*reader.slideIndex);
        goods->storyTitle = game.storyTitle;
        goods->storyTags = game.storyTags;
        goods->storyType = game.storyType;
        if (game.cardsCount) goods->cardsCount = static_cast<int>(*game.cardsCount);
        goods->feedStories = game.feedStories;
        goods->source = source;
        goods->attach(reader.view());
        reader.goodsView = goods;
    } else {
        auto controller = std::make_shared<CustomGoodsController>();
        controller->skus = skus;
        controller->readerFrame = reader.view()->frame();
        controller->delegate = std::static_pointer_cast<CustomGoodsControllerDelegate>(self);
        controller->widgetID = widgetID;
        controller->feedStories = reader.feedStories;
        controller->prepareForPresentation();
        reader.present(controller, true);
        reader.customGoodsController = controller;
    }
    return {};
}

ScriptMessageOutcome vibrateMessage(GameReader&, const ScriptMessageBody& body) {
    std::vector<std::int64_t> pattern;
    for (const auto& entry : body.value()) {
        if (!scriptValueHasType(entry, K::integer)) return body.refuse("body", "must be an array of whole numbers");
        pattern.push_back(entry.get<std::int64_t>());
    }
    if (auto refusal = refuseNegativePattern(body, pattern, "body")) return refusal;
    VibrateSettings settings;
    settings.pattern = std::move(pattern);
    settings.fallbackStyle = "impactLight";
    settings.enableVibrateFallback = false;
    playGameVibration(settings);
    return {};
}

ScriptMessageOutcome hapticMessage(GameReader&, const ScriptMessageBody& body) {
    auto decoded = VibrateSettings::decode(body.value());
    if (decoded.isFailure()) return body.refuse("pattern", decoded.error());
    if (auto refusal = refuseNegativePattern(body, decoded.value().pattern, "pattern")) return refusal;
    playGameVibration(decoded.value());
    return {};
}

ScriptMessageOutcome openFilePickerMessage(GameReader& reader, const ScriptMessageBody& body) {
    if (!FilePickerBridge::isConnected()) {
        logWarning(KSVLogLevel::initializ, "KSVFilePicker.xcframework not connected", kGameBridgeFunction, __LINE__);
        return {};
    }
    logMessage(KSVLogLevel::reader, "Filepicker: " + body.postedText(), kGameBridgeFunction, __LINE__);
    auto self = std::static_pointer_cast<GameReader>(reader.shared_from_this());
    std::weak_ptr<GameReader> weak = self;
    FilePickerBridge::openFilePicker(body.postedText(), self, [weak](const std::string& script) {
        if (auto alive = weak.lock()) alive->evaluate(script);
    });
    return {};
}

ScriptMessageOutcome fileUploadMessage(GameReader& reader, const ScriptMessageBody& body) {
    auto options = FileUploadOptions::decode(body.postedText());
    if (!options) return body.refuse("body", "is no upload request (\"id\", \"localFilePath\", \"cb\", \"uploadId\")");
    if (!GameScripts::isCallbackName(options->cb)) return body.refuse("cb", "must be a dotted identifier");
    if (!reader.uploadManager) reader.uploadManager = UploadManager::make();
    std::weak_ptr<GameReader> weak = std::static_pointer_cast<GameReader>(reader.shared_from_this());
    reader.uploadManager->uploadFile(*options, [weak](const FileUploadOptions& done, std::optional<std::string> response) {
        if (auto alive = weak.lock()) alive->sendUploadResult(done, response);
    });
    return {};
}

ScriptMessageOutcome cancelUploadMessage(GameReader& reader, const ScriptMessageBody& body) {
    const std::string uploadId = *body.text("uploadId");
    if (reader.uploadManager) reader.uploadManager->cancelUpload(uploadId);
    logMessage(KSVLogLevel::network, "Upload cancel " + uploadId, kGameBridgeFunction, __LINE__);
    return {};
}

// ---- the table -----------------------------------------------------------------------------------

std::vector<GameTableRow> gameTableRows() {
    auto route = [](const char* name, B kind, std::vector<ScriptKeyRule> keys, ScriptMessageTable<GameReader>::Handler handler,
                    bool mainFrameOnly = false) { return GameRoute(name, kind, std::move(keys), std::move(handler), mainFrameOnly); };
    return {
        {route("gameLoaded", B::ignored, {}, gameLoadedMessage)},
        {route("gameShouldForegroundCallback", B::any, {}, foregroundCallbackMessage)},
        {route("gameComplete", B::jsonObject, {}, gameCompleteMessage)},
        {route("openUrl", B::jsonObject, {{"url", K::text}}, openUrlMessage)},
        {route("event", B::jsonObject, {{"name", K::text}, {"payload", K::object}}, eventMessage)},
        {route("writeToClipboard", B::jsonObject, {}, clipboardMessage)},
        {route("share", B::jsonObject, {{"id", K::text}}, shareMessage)},
        {route("sendApiRequest", B::jsonObject, {}, apiRequestMessage, true)},
        {route("gameInstanceSetLocalData", B::jsonObject, {{"data", K::anyValue}}, setLocalDataMessage, true)},
        {route("gameInstanceGetLocalData", B::jsonObject, {{"callback", K::text}, {"id", K::text}}, getLocalDataMessage,
               true)},
        {route("showGoodsWidget", B::jsonObject, {{"id", K::text}, {"data", K::array}}, showGoodsMessage)},
        {route("vibrate", B::jsonArray, {}, vibrateMessage)},
        {route("haptic", B::jsonObject, {{"pattern", K::array}}, hapticMessage)},
        {route("openFilePicker", B::text, {}, openFilePickerMessage), true},
        {route("fileUpload", B::jsonObject,
               {{"id", K::text}, {"localFilePath", K::text}, {"cb", K::text}, {"uploadId", K::text}}, fileUploadMessage, true),
         true},
        {route("cancelFileUpload", B::jsonObject, {{"uploadId", K::text}}, cancelUploadMessage), true},
        {route("reloadGameReader", B::ignored, {}, reloadMessage)},
        {route("gameLoadFailed", B::jsonObject, {{"reason", K::text}, {"canTryReload", K::boolean}}, gameLoadFailedMessage)},
        {route("initUserAccelerationSensor", B::jsonObject, {{"frequency", K::number}},
               [](GameReader& reader, const ScriptMessageBody& body) -> ScriptMessageOutcome {
                   reader.initUserAccelerationSensor(*body.number("frequency"));
                   return {};
               })},
        {route("startUserAccelerationSensor", B::ignored, {},
               [](GameReader& reader, const ScriptMessageBody&) -> ScriptMessageOutcome {
                   reader.startUserAccelerationSensor();
                   return {};
               })},
        {route("stopUserAccelerationSensor", B::ignored, {},
               [](GameReader& reader, const ScriptMessageBody&) -> ScriptMessageOutcome {
                   reader.stopUserAccelerationSensor();
                   return {};
               })},
        {consoleRoute("logHandler", {"log", GameLogType::consoleInfo, NotificationNames::JSConsoleLog, "Log - ", false})},
        {consoleRoute("infoHandler", {"info", GameLogType::consoleInfo, NotificationNames::JSConsoleInfo, "Info - ", false})},
        {consoleRoute("debugHandler", {"debug", GameLogType::consoleInfo, NotificationNames::JSConsoleDebug, "Debug - ", false})},
        {consoleRoute("warnHandler", {"warning", GameLogType::consoleWarn, NotificationNames::JSConsoleWarning, nullptr, false})},
        {consoleRoute("errorHandler", {"error", GameLogType::consoleError, NotificationNames::JSConsoleError, nullptr, true})},
    };
}

ScriptMessageTable<GameReader> makeGameTable(bool withFilePicker) {
    std::vector<GameRoute> routes;
    for (auto& row : gameTableRows())
        if (withFilePicker || !row.pickerOnly) routes.push_back(std::move(row.route));
    return ScriptMessageTable<GameReader>(std::move(routes));
}

} // namespace

const ScriptMessageTable<GameReader>& GameScriptBridge::table(bool withFilePicker) {
    static const auto& full = *new ScriptMessageTable<GameReader>(makeGameTable(true));
    static const auto& plain = *new ScriptMessageTable<GameReader>(makeGameTable(false));
    return withFilePicker ? full : plain;
}

std::vector<std::string> GameScriptBridge::allNames() { return table(true).names(); }

// ---- the reader's side ---------------------------------------------------------------------------

void GameReader::userContentController(platform::UserContentController&, const platform::ScriptMessage& message) {
    if (tornDown_) return;
    GameScriptBridge::table(filePickerRegistered_).dispatch(*this, message);
}

} // namespace kestrevane
