/*
 * Turns the messages a game page posts into calls on the GameReader. gameTableRows lists the
 * routes in testing order, makeGameTable leaves out the picker rows when they are not wanted, and
 * GameScriptBridge::table keeps one finished table for each case. A route's body kind and key
 * rules are applied before its handler runs, which is why many handlers dereference a looked-up
 * key without testing it. A handler checks what the rules cannot express, then makes its call on
 * the reader, the pasteboard or the haptics. It returns an empty outcome when the message is
 * accepted and a refusal otherwise.
 */
#include "KestrevaneSDK/games/GameScriptBridge.h"

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScripts.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"
#include "KestrevaneSDK/ugc/FileUploadRecords.h"
#include "KestrevaneSDK/util/HapticManager.h"
#include "KestrevaneSDK/util/VibrateSettings.h"

namespace kestrevane {

namespace {

using GameRoute = ScriptMessageTable<GameReader>::Route;
using K = ScriptKeyType;
using B = ScriptBodyKind;

// One row of the game table: the route, and whether it exists only with the picker module.
struct GameTableRow {
    GameRoute route;
    // False by default, so that a row written with a route alone belongs to both tables.
    bool pickerOnly = false;
};

void playGameVibration(const VibrateSettings& settings) { HapticManager::shared().vibrateWith(settings); }

// Shared by the two vibration handlers, which differ only in the key they blame. The first
// negative entry refuses the whole pattern; zero is allowed. For example {100, 0, 50} passes and
// {100, -1, 50} is refused. An empty pattern has nothing to refuse and passes. It has to run
// before playGameVibration, since a refused message must change nothing.
std::optional<ScriptMessageRefusal> refuseNegativePattern(const ScriptMessageBody& body,
                                                          const std::vector<std::int64_t>& pattern,
                                                          const std::string& key) {
    for (auto entry : pattern)
        if (entry < 0) return body.refuse(key, "holds a negative duration");
    return std::nullopt;
}

// ---- life of the game ----------------------------------------------------------------------------

ScriptMessageOutcome foregroundCallbackMessage(GameReader& reader, const ScriptMessageBody& body) {
    std::optional<bool> showClose;
    if (body.value().is_string()) {
        auto parsed = platform::JSONReader::parse(body.value().get_ref<const std::string&>());
        if (parsed.is_object()) {
            auto found = parsed.find("showClose");
            if (found != parsed.end() && found->is_boolean()) showClose = found->get<bool>();
        }
    }
    reader.bringForward(showClose);
    return {};
}

// The table asks only for a JSON object here, so each key is optional and is looked up with a
// test. The parts are collected in a GameCompletion and handed over in one call at the end, which
// lets the story check refuse the message with the reader still untouched.
ScriptMessageOutcome gameCompleteMessage(GameReader& reader, const ScriptMessageBody& body) {
    // Everything is read and checked before anything changes.
    GameCompletion completion;
    // Only objects and arrays are kept; a plain number or text under "data" is ignored. The text
    // is compact (no indentation), and the replace handler matters because dump would otherwise
    // throw on text that is not valid UTF-8.
    if (const auto* value = body.member("data"); value && (value->is_object() || value->is_array()))
        completion.data = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (const auto* value = body.object("result")) completion.result = PageScriptRoutes::userInfoOf(*value);
    if (const auto* value = body.text("openUrl")) completion.link = *value;
    if (const auto* value = body.object("openGameInstance")) {
        auto id = value->find("id");
        // An "id" that is absent or no text leaves the instance empty and does not refuse the
        // message, unlike the story below.
        if (id != value->end() && id->is_string()) completion.instance = id->get<std::string>();
    }
    if (const auto* value = body.object("openStory")) {
        auto id = value->find("id");
        // A story cannot be named without its id, so this is the one part of a completion that
        // refuses the message.
        if (id == value->end() || !scriptValueHasType(*id, K::integer))
            return body.refuse("openStory", "has no integer \"id\"");
        std::int64_t slide = 0;
        // The slide index is optional and falls back to 0, also when it has the wrong type: {"id":
        // 7, "slideIndex": "2"} gives the pair (7, 0).
        if (auto index = value->find("slideIndex"); index != value->end() && scriptValueHasType(*index, K::integer))
            slide = index->get<std::int64_t>();
        completion.story = std::make_pair(id->get<std::int64_t>(), slide);
    }
    reader.completeGame(completion);
    return {};
}

// The route's rule for "url" guarantees a text, so the lookup is dereferenced directly. Dropping
// that rule from the table would make this a null dereference; the same bond holds for the other
// handlers that use a looked-up key untested.
ScriptMessageOutcome openUrlMessage(GameReader& reader, const ScriptMessageBody& body) {
    reader.openPostedLink(*body.text("url"));
    return {};
}

ScriptMessageOutcome eventMessage(GameReader& reader, const ScriptMessageBody& body) {
    reader.sendGameEvent(*body.text("name"), PageScriptRoutes::userInfoOf(*body.object("payload")));
    return {};
}

ScriptMessageOutcome gameLoadFailedMessage(GameReader& reader, const ScriptMessageBody& body) {
    reader.loadDidFail(*body.text("reason"), *body.boolean("canTryReload"));
    return {};
}

// ---- console lines ----------------------------------------------------------------------------

GameRoute consoleRoute(const char* name, GameConsoleLine line) {
    return GameRoute(name, B::any, {}, [line](GameReader& reader, const ScriptMessageBody& body) -> ScriptMessageOutcome {
        reader.logConsole(line, body.value());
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
    reader.share(body.value());
    return {};
}

// The request's own checks are made in runApiRequest, whose outcome is passed on unchanged; the
// sink is the way its answer gets back into the page.
ScriptMessageOutcome apiRequestMessage(GameReader& reader, const ScriptMessageBody& body) {
    return PageScriptRoutes::runApiRequest(body, reader.scriptSink());
}

ScriptMessageOutcome setLocalDataMessage(GameReader& reader, const ScriptMessageBody& body) {
    const auto* data = body.member("data");
    // The key rule for "data" admits any value, so it guarantees presence but not shape. The shape
    // is checked here before anything is saved.
    if (!data->is_object() && !data->is_array()) return body.refuse("data", "must be an object or an array");
    // Without a boolean "sendToServer" the data is not marked for sending. The reader reports
    // failure by returning false, which becomes a refusal of the whole body.
    if (!reader.saveInstanceData(*data, body.boolean("sendToServer").value_or(false)))
        return body.refuse("body", "needs the user's settings");
    return {};
}

ScriptMessageOutcome getLocalDataMessage(GameReader& reader, const ScriptMessageBody& body) {
    const std::string callback = *body.text("callback");
    // The name goes into the answering script as code, without quotes or escaping, so it has to be
    // checked before the reader is asked to answer.
    if (!GameScripts::isCallbackName(callback)) return body.refuse("callback", "must be a dotted identifier");
    if (!reader.answerInstanceData(callback, *body.text("id"))) return body.refuse("body", "needs the user's settings");
    return {};
}

// The list is gathered completely before the reader is called, so one entry that is no text
// refuses the message with nothing shown. An empty array is accepted and passes an empty list.
ScriptMessageOutcome showGoodsMessage(GameReader& reader, const ScriptMessageBody& body) {
    std::vector<std::string> skus;
    for (const auto& item : *body.member("data")) {
        if (!item.is_string()) return body.refuse("data", "must be an array of texts");
        skus.push_back(item.get<std::string>());
    }
    reader.showGoods(skus, *body.text("id"));
    return {};
}

ScriptMessageOutcome vibrateMessage(GameReader&, const ScriptMessageBody& body) {
    std::vector<std::int64_t> pattern;
    for (const auto& entry : body.value()) {
        // The type test has to come before the read below: get on a JSON text or object would
        // throw instead of producing a refusal.
        if (!scriptValueHasType(entry, K::integer)) return body.refuse("body", "must be an array of whole numbers");
        pattern.push_back(entry.get<std::int64_t>());
    }
    if (auto refusal = refuseNegativePattern(body, pattern, "body")) return refusal;
    // The page posts a bare array of durations in this message, so the remaining settings are
    // fixed here. A page that wants to choose them posts "haptic", whose body is decoded into the
    // full settings.
    VibrateSettings settings;
    settings.pattern = std::move(pattern);
    settings.fallbackStyle = "impactLight";
    settings.enableVibrateFallback = false;
    playGameVibration(settings);
    return {};
}

ScriptMessageOutcome hapticMessage(GameReader&, const ScriptMessageBody& body) {
    auto decoded = VibrateSettings::decode(body.value());
    // Whatever the decoder objects to is reported under "pattern", even when another setting
    // caused it. Decoding has to succeed before value() is read for the sign check.
    if (decoded.isFailure()) return body.refuse("pattern", decoded.error());
    if (auto refusal = refuseNegativePattern(body, decoded.value().pattern, "pattern")) return refusal;
    playGameVibration(decoded.value());
    return {};
}

ScriptMessageOutcome openFilePickerMessage(GameReader& reader, const ScriptMessageBody& body) {
    reader.openFilePicker(body.postedText());
    return {};
}

ScriptMessageOutcome fileUploadMessage(GameReader& reader, const ScriptMessageBody& body) {
    // Decoding works on the posted text, not on the parsed body, and an empty result refuses the
    // message. The callback name is checked afterwards, because the upload answer places it in a
    // script without escaping.
    auto options = FileUploadOptions::decode(body.postedText());
    if (!options) return body.refuse("body", "is no upload request (\"id\", \"localFilePath\", \"cb\", \"uploadId\")");
    if (!GameScripts::isCallbackName(options->cb)) return body.refuse("cb", "must be a dotted identifier");
    reader.uploadFile(*options);
    return {};
}

ScriptMessageOutcome cancelUploadMessage(GameReader& reader, const ScriptMessageBody& body) {
    reader.cancelUpload(*body.text("uploadId"));
    return {};
}

// ---- the table -----------------------------------------------------------------------------------

std::vector<GameTableRow> gameTableRows() {
    auto route = [](const char* name, B kind, std::vector<ScriptKeyRule> keys, ScriptMessageTable<GameReader>::Handler handler) {
        return GameRoute(name, kind, std::move(keys), std::move(handler));
    };
    return {
        {PageScriptRoutes::notice("gameLoaded", &GameReader::gameDidLoad)},
        {route("gameShouldForegroundCallback", B::any, {}, foregroundCallbackMessage)},
        {route("gameComplete", B::jsonObject, {}, gameCompleteMessage)},
        {route("openUrl", B::jsonObject, {{"url", K::text}}, openUrlMessage)},
        {route("event", B::jsonObject, {{"name", K::text}, {"payload", K::object}}, eventMessage)},
        {route("writeToClipboard", B::jsonObject, {}, clipboardMessage)},
        {route("share", B::jsonObject, {{"id", K::text}}, shareMessage)},
        {route("sendApiRequest", B::jsonObject, {}, apiRequestMessage)},
        {route("gameInstanceSetLocalData", B::jsonObject, {{"data", K::anyValue}}, setLocalDataMessage)},
        {route("gameInstanceGetLocalData", B::jsonObject, {{"callback", K::text}, {"id", K::text}}, getLocalDataMessage)},
        {route("showGoodsWidget", B::jsonObject, {{"id", K::text}, {"data", K::array}}, showGoodsMessage)},
        {route("vibrate", B::jsonArray, {}, vibrateMessage)},
        {route("haptic", B::jsonObject, {{"pattern", K::array}}, hapticMessage)},
        {route("openFilePicker", B::text, {}, openFilePickerMessage), true},
        {route("fileUpload", B::jsonObject,
               {{"id", K::text}, {"localFilePath", K::text}, {"cb", K::text}, {"uploadId", K::text}}, fileUploadMessage),
         true},
        {route("cancelFileUpload", B::jsonObject, {{"uploadId", K::text}}, cancelUploadMessage), true},
        {PageScriptRoutes::notice("reloadGameReader", &GameReader::reloadRequested)},
        {route("gameLoadFailed", B::jsonObject, {{"reason", K::text}, {"canTryReload", K::boolean}}, gameLoadFailedMessage)},
        {route("initUserAccelerationSensor", B::jsonObject, {{"frequency", K::number}},
               [](GameReader& reader, const ScriptMessageBody& body) -> ScriptMessageOutcome {
                   reader.initUserAccelerationSensor(*body.number("frequency"));
                   return {};
               })},
        {PageScriptRoutes::notice("startUserAccelerationSensor", &GameReader::startUserAccelerationSensor)},
        {PageScriptRoutes::notice("stopUserAccelerationSensor", &GameReader::stopUserAccelerationSensor)},
        {consoleRoute("logHandler", {"log", GameLogType::consoleInfo, NotificationNames::JSConsoleLog, "Log - ", false})},
        {consoleRoute("infoHandler", {"info", GameLogType::consoleInfo, NotificationNames::JSConsoleInfo, "Info - ", false})},
        {consoleRoute("debugHandler", {"debug", GameLogType::consoleInfo, NotificationNames::JSConsoleDebug, "Debug - ", false})},
        {consoleRoute("warnHandler", {"warning", GameLogType::consoleWarn, NotificationNames::JSConsoleWarning, nullptr, false})},
        {consoleRoute("errorHandler", {"error", GameLogType::consoleError, NotificationNames::JSConsoleError, nullptr, true})},
    };
}

ScriptMessageTable<GameReader> makeGameTable(bool withFilePicker) {
    std::vector<GameRoute> routes;
    // Rows are filtered, never reordered, so both tables test their shared names in the same
    // order.
    for (auto& row : gameTableRows())
        if (withFilePicker || !row.pickerOnly) routes.push_back(std::move(row.route));
    return ScriptMessageTable<GameReader>(std::move(routes));
}

} // namespace

const ScriptMessageTable<GameReader>& GameScriptBridge::table(bool withFilePicker) {
    // Both tables are built on the first call, whichever is asked for, and later calls only pick
    // one. They are allocated and never freed, so a returned reference stays valid even while the
    // process is shutting down.
    static const auto& full = *new ScriptMessageTable<GameReader>(makeGameTable(true));
    static const auto& plain = *new ScriptMessageTable<GameReader>(makeGameTable(false));
    return withFilePicker ? full : plain;
}

// Reads the table with the picker rows, so their names are included even where the reader
// dispatches without them.
std::vector<std::string> GameScriptBridge::allNames() { return table(true).names(); }

} // namespace kestrevane
