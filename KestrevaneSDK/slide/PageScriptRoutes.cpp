/*
 * Helpers shared by the page bridges: they turn checked script message bodies into typed values
 * and build the script text that answers a page. The readers dereference lookups without testing
 * them, so a route must have passed its key rules before they run. The API request is the longest
 * path: decode, check the callback name, build one reply closure, then either answer at once when
 * offline or hand the request to the network service, whose completion closes the timing and
 * replies. Nothing here keeps state of its own; settings and flags are read from the entry object
 * at each call.
 */
#include "KestrevaneSDK/slide/PageScriptRoutes.h"

#include <cstdint>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/slide/TimelineAction.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

// These rules back the unchecked dereferences in readTimelineReport, so the two must change
// together. A number key takes 3 as well as 3.5, while an integer key refuses 2.0.
std::vector<ScriptKeyRule> PageScriptRoutes::timelineKeys() {
    return {{"slideIndex", ScriptKeyType::integer}, {"currentTime", ScriptKeyType::number},
            {"duration", ScriptKeyType::number},    {"action", ScriptKeyType::text},
            {"showLoader", ScriptKeyType::boolean}, {"showError", ScriptKeyType::boolean}};
}

std::variant<TimelineReport, ScriptMessageRefusal> PageScriptRoutes::readTimelineReport(const ScriptMessageBody& body) {
    const auto index = *body.integer("slideIndex");
    // The key rule only promises 64 bits, so the range is tested before the narrowing cast below:
    // 2147483648 is refused instead of turning into another slide's index.
    if (index < INT32_MIN || index > INT32_MAX) return body.refuse("slideIndex", "is out of range");
    TimelineReport report;
    report.data = TimelineData{static_cast<int>(index), *body.number("currentTime"), *body.number("duration"),
                               fromRawTimelineAction(*body.text("action")).value_or(TimelineAction::pause)};
    report.showLoader = *body.boolean("showLoader");
    report.showError = *body.boolean("showError");
    return report;
}

ScriptMessageOutcome PageScriptRoutes::runApiRequest(const ScriptMessageBody& body,
                                                     std::function<void(const std::string&)> answer, bool offline) {
    WebViewRequest request;
    try {
        request = WebViewRequest::decode(body.value());
    } catch (const DecodingError& error) {
        // An error at the root has an empty coding path; "body" then stands in, so that the
        // refusal still names a key.
        return body.refuse(error.codingPath().empty() ? "body" : error.codingPath(),
                           "does not decode: " + error.debugDescription());
    }
    // The callback becomes part of the script that is run, so it is checked before the reply
    // closure, the timing or the request exists. A refused message therefore leaves nothing
    // started.
    if (!SlideScriptBridge::isCallbackName(request.callback)) return body.refuse("cb", "must be a dotted identifier");
    // The closure owns its callback, id and answer function, because the network completion may
    // call it after this function and its local request are gone.
    auto reply = [answer = std::move(answer), callback = request.callback, id = request.id](bool answered,
                                                                                        nlohmann::ordered_json value) {
        // On failure the passed value is overwritten, so callers can hand in nullptr. The ordered
        // JSON type keeps the keys in the order written here.
        if (!answered) value = nlohmann::ordered_json{{"status", "0"}, {"data", nullptr}, {"headers", nullptr}};
        answer(SlideScriptBridge::apiReplyScript(callback, std::move(value), id));
    };
    // Answered before any timing task is started, so an offline request leaves no open task
    // behind.
    if (offline) {
        reply(false, nullptr);
        return {};
    }
    // Stays empty when the request names no profiling key; the completion then skips the profiling
    // call.
    std::optional<std::string> key;
    if (!request.profilingKey.empty())
        key = ProfilingManager::shared().startTask(TimingKind::named, request.profilingKey, platform::Clock::shared().now());
    NetworkService::shared().webViewRequest(
        request, [reply = std::move(reply), key, profilingKey = request.profilingKey](auto&& result) {
            // The task is completed on success and failure alike, and before the reply, so the
            // time spent answering the page is not counted.
            if (key)
                ProfilingManager::shared().completeTask(*key, platform::Clock::shared().now(), TimingKind::named,
                                                        profilingKey);
            if (result.isSuccess()) reply(true, std::move(result).value());
            else reply(false, nullptr);
        });
    // An empty outcome says only that the message was accepted; a request that fails is reported
    // through the callback, not as a refusal.
    return {};
}

std::string PageScriptRoutes::gameInstanceID(const ScriptMessageBody& body) {
    // The textOrInteger rule makes both dereferences valid. The text "42" and the integer 42 give
    // the same id.
    const auto& value = *body.member("gameInstanceId");
    return value.is_string() ? value.get<std::string>() : std::to_string(*body.integer("gameInstanceId"));
}

// Gives null when "link" is absent or no object, and when "target" is absent or no text. The
// pointer leads into the body's JSON and is not a copy.
const std::string* PageScriptRoutes::linkTarget(const ScriptMessageBody& body) {
    const nlohmann::json* link = body.object("link");
    if (!link) return nullptr;
    auto target = link->find("target");
    if (target == link->end() || !target->is_string()) return nullptr;
    return &target->get_ref<const std::string&>();
}

std::string PageScriptRoutes::localDataReplyScript(const std::string& callback, const std::string* id,
                                                   const std::optional<std::string>& value) {
    // Only the id and the value are escaped; the callback goes in as it stands. With callback
    // "app.cb", id "7" and no value the script is app.cb('7','');
    const std::string escapedValue = value ? javaScriptString(*value) : std::string();
    if (id) return callback + "('" + javaScriptString(*id) + "','" + escapedValue + "');";
    return callback + "('" + escapedValue + "');";
}

std::string PageScriptRoutes::localDataUserID() {
    auto settings = Kestrevane::shared().settings();
    return settings ? settings->userID : std::string();
}

bool PageScriptRoutes::mayReachBackend() {
    auto& entry = Kestrevane::shared();
    return !entry.isStatisticDisabled() && !entry.isAnonymous;
}

// Text is handled first because dump() would put quotes around it. The number 3 becomes "3" and a
// null becomes "null".
std::string PageScriptRoutes::statisticText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return value.dump();
}

// Plain assignment replaces entries of the same name, so call this after the page's own keys are
// in the payload.
void PageScriptRoutes::stampEvent(StatisticPayload& payload, const std::string& iterationID,
                                  const std::string& eventID) {
    payload["ii"] = iterationID;
    payload["ei"] = eventID;
    payload["si"] = "0";
    payload["st"] = "1";
}

platform::UserInfo PageScriptRoutes::userInfoOf(const nlohmann::json& object) {
    platform::UserInfo info;
    for (const auto& [key, value] : object.items()) info[key] = value;
    return info;
}

} // namespace kestrevane
