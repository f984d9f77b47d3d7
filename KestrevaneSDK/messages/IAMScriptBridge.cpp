/*
 * Builds the scripts that the view sends to a message page and holds the table that turns the
 * page's posts into calls on the view, its delegate and shared services. A table entry pairs a
 * name with the form of its body and the keys it needs, which the engine checks before the handler
 * runs, so handlers dereference required keys directly and test only what the table can't express.
 * A handler returns an empty outcome when it accepts a message and `body.refuse` when a value is
 * unusable. Replies travel back as scripts, through `evaluate` or the view's script sink.
 */
#include "KestrevaneSDK/messages/IAMScriptBridge.h"

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/slide/PageLocalData.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

namespace {

using MessageRoute = ScriptMessageTable<IAMContentView>::Route;
using MK = ScriptKeyType;
using MB = ScriptBodyKind;

// Spelled out for the log because `__func__` inside a handler lambda would give only the name of
// the lambda's call operator.
constexpr const char* kMessageBridgeFunction = "userContentController(_:didReceive:)";

} // namespace

// ---- keys and scripts -------------------------------------------------------------------------------

std::string IAMScriptBridge::localDataKey(std::string_view userID, std::string_view messageID) {
    // The "storyGetLocalData" handler passes the same "IAM_" prefix to `PageLocalData::read`, so
    // the two must change together or stored values would no longer be found.
    return "IAM_" + SlideScriptBridge::localDataKey(userID, messageID);
}

std::string IAMScriptBridge::showSlideScript(std::string_view html) {
    std::string escaped = javaScriptString(html);
    std::string script;
    // The fixed text around the HTML is 15 characters, 12 before and 3 after, so 16 spare bytes
    // let the appends run without a second allocation.
    script.reserve(escaped.size() + 16);
    script.append("show_slide('").append(escaped).append("');");
    return script;
}

// The argument is a quoted string holding JSON, not an object literal, so the page receives text.
std::string IAMScriptBridge::slideStartScript() { return "story_slide_start('{\"muted\": false}');"; }

std::string IAMScriptBridge::slideStopScript() { return "story_slide_stop();"; }

std::string IAMScriptBridge::swipeUpScript() { return "story_slide_swipe_up();"; }

std::string IAMScriptBridge::loadHiddenImageScript(std::string_view fileURL) {
    return "load_hidden_image('" + javaScriptString(fileURL) + "');";
}

// The options are escaped twice, once as JSON and once as a script string. A value `a"b` is dumped
// as `a\"b`; without the second pass the script literal would swallow the backslash and the page
// would get broken JSON. With the `replace` handler, invalid UTF-8 becomes a replacement
// character, where the default handler would throw.
std::string IAMScriptBridge::clientVariablesScript(const std::map<std::string, std::string>& options) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : options) object[key] = value;
    return "set_sdk_client_variables('" +
           javaScriptString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "');";
}

// Only two fixed words can reach the quotes, so no escaping is needed here.
std::string IAMScriptBridge::documentDirectionScript(bool rightToLeft) {
    return std::string("document.documentElement.dir='") + (rightToLeft ? "rtl" : "ltr") + "'";
}

std::string IAMScriptBridge::localDataReplyScript(const std::string& callback, const std::optional<std::string>& id,
                                                  const std::optional<std::string>& value) {
    // A missing id becomes a null pointer; otherwise the pointer refers to the caller's `id` and
    // is good only for the length of this call.
    return PageScriptRoutes::localDataReplyScript(callback, id ? &*id : nullptr, value);
}

// `data` should be an object: iterating an array would yield "0", "1" and so on as payload keys.
StatisticPayload IAMScriptBridge::statisticPayload(const nlohmann::json& data, const std::string& iterationID,
                                                   const std::string& eventID, std::int64_t milliseconds) {
    StatisticPayload payload;
    for (const auto& [key, value] : data.items()) {
        if (value.is_null()) continue;
        payload[key] = PageScriptRoutes::statisticText(value);
    }
    // The library's own values go in after the page's, so they win. A page that sends {"d": 5}
    // with `milliseconds` 1200 ends up with "d" as "1200".
    PageScriptRoutes::stampEvent(payload, iterationID, eventID);
    payload["d"] = std::to_string(milliseconds);
    return payload;
}

// ---- the table -------------------------------------------------------------------------------------

const ScriptMessageTable<IAMContentView>& IAMScriptBridge::table() {
    // Built once, on first use, and deliberately never destroyed, so the reference stays valid
    // even while static objects are torn down at exit.
    static const auto& messageTable = *new ScriptMessageTable<IAMContentView>(std::vector<MessageRoute>{
        PageScriptRoutes::notice("storyLoaded", &IAMContentView::slideDidLoad),
        PageScriptRoutes::notice("storyRenderReady", &IAMContentView::renderReady),
        {"storyStarted", MB::ignored, {},
         [](IAMContentView& view, const ScriptMessageBody&) -> ScriptMessageOutcome {
             logMessage(KSVLogLevel::iam, "IAMStarted (id: " + view.currentMessage()->serverID() + ")",
                        kMessageBridgeFunction, __LINE__);
             return {};
         }},
        // A link on the page: the host's action callback at once, then the queued event.
        {"storyClick", MB::jsonObject, {{"type", MK::text}},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // A body without a link target is accepted and does nothing. The type "swipeUpLink"
             // is reported as a swipe, and any other type as a button.
             if (const std::string* target = PageScriptRoutes::linkTarget(body))
                 view.openPostedLink(*target,
                                     *body.text("type") == "swipeUpLink" ? ActionType::swipe : ActionType::button);
             return {};
         }},
        {"storySetLocalData", MB::jsonObject, {{"data", MK::anyValue}},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The table lets any value through for "data", so its shape is checked here, before
             // anything is written. An array such as [1,2] is stored when it stays local but
             // refused when "sendToServer" is true; a missing flag counts as false.
             const auto& data = *body.member("data");
             if (!data.is_object() && !data.is_array()) return body.refuse("data", "must be an object or an array");
             bool toServer = body.boolean("sendToServer").value_or(false);
             if (toServer && !data.is_object()) return body.refuse("data", "must be an object to be sent");
             const auto& messageID = view.currentMessage()->serverID();
             LocalCacheManager::shared().set(data.dump(), localDataKey(PageScriptRoutes::localDataUserID(), messageID),
                                            LocalCacheType::iam);
             // The local copy is already written at this point and stays even when
             // `mayReachBackend()` says no; the message still counts as accepted.
             if (toServer && PageScriptRoutes::mayReachBackend())
                 NetworkService::shared().putInAppMessageData(platform::JSONReader::parseOrdered(data.dump()), messageID);
             return {};
         }},
        {"storyGetLocalData", MB::jsonObject, {{"callback", MK::text}},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const std::string& callback = *body.text("callback");
             // The name goes into the reply as code, outside quotes, where string escaping can't
             // help. "app.onData" has the right form, while "f();g" does not.
             if (!SlideScriptBridge::isCallbackName(callback))
                 return body.refuse("callback", "must be a dotted identifier");
             auto value = PageLocalData::read(LocalCacheType::iam, "IAM_", PageScriptRoutes::localDataUserID(),
                                              view.currentMessage()->serverID());
             view.evaluate(PageScriptRoutes::localDataReplyScript(callback, body.text("id"), value));
             return {};
         }},
        PageScriptRoutes::notice<IAMContentView>("storySendData"),
        {"showSingleStory", MB::jsonObject, {{"id", MK::integer}, {"slide", MK::integer}},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // Without a delegate the message is still accepted and nothing happens; "closeStory"
             // and "openGame" behave the same way.
             if (auto reader = view.delegate()) reader->showStory(*body.integer("id"), *body.integer("slide"));
             return {};
         }},
        {"closeStory", MB::jsonObject, {{"reason", MK::text}},
         [](IAMContentView& view, const ScriptMessageBody&) -> ScriptMessageOutcome {
             if (auto reader = view.delegate()) reader->closeMessage();
             return {};
         }},
        {"writeToClipboard", MB::jsonObject, {{"type", MK::text}, {"textValue", MK::text}},
         [](IAMContentView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // Other types are refused before the pasteboard is touched, so its present content
             // survives.
             if (*body.text("type") != "text") return body.refuse("type", "must be \"text\"");
             platform::Pasteboard::general().setString(*body.text("textValue"));
             return {};
         }},
        PageScriptRoutes::notice<IAMContentView>("storyFreezeUI"),
        // A statistic event named by the page, and the host's widget event.
        {"storyStatisticEvent", MB::jsonObject, {{"name", MK::text}, {"data", MK::object}},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // "data" is required and can be dereferenced; "devPayload" is optional and is passed
             // on as looked up, so `recordStatisticEvent` has to cope with its absence.
             view.recordStatisticEvent(*body.text("name"), *body.object("data"), body.object("devPayload"));
             return {};
         }},
        {"openGame", MB::jsonObject, {{"gameInstanceId", MK::textOrInteger}},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The id may arrive as text or as an integer and is used as text from here on. The
             // key check proves only that it is present, so an empty text has to be caught here.
             std::string gameID = PageScriptRoutes::gameInstanceID(body);
             if (gameID.empty()) return body.refuse("gameInstanceId", "is empty");
             if (auto reader = view.delegate()) reader->openGame(Game(gameID));
             return {};
         }},
        PageScriptRoutes::notice("emptySwipeUp", &IAMContentView::swipeUpAnswered),
        // An API request the library makes for the page; answered whatever its outcome.
        {"sendApiRequest", MB::jsonObject, {},
         [](IAMContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The request gets the view's script sink rather than the view itself, and its reply
             // to the page goes through that.
             return PageScriptRoutes::runApiRequest(body, view.scriptSink());
         }},
        PageScriptRoutes::notice<IAMContentView>("vibrate"),
        PageScriptRoutes::notice<IAMContentView>("haptic"),
        PageScriptRoutes::notice<IAMContentView>("logHandler"),
        PageScriptRoutes::notice<IAMContentView>("infoHandler"),
        PageScriptRoutes::notice<IAMContentView>("debugHandler"),
        PageScriptRoutes::notice<IAMContentView>("warnHandler"),
        PageScriptRoutes::notice<IAMContentView>("errorHandler"),
    });
    return messageTable;
}

} // namespace kestrevane
