/*
 * Connects the script messages a slide page posts to its CurrentStoryView, and builds some of the
 * script texts that answer them. The table gives each message a body kind, required keys and a
 * handler; ScriptMessageTable::dispatch checks these before it calls the handler, so handlers
 * dereference required keys directly and give optional ones a default or pass them on as pointers.
 * The handlers keep no state of their own: they act on the page they are given or on shared
 * services such as the local cache, the pasteboard and the haptics. A refusal a handler returns
 * goes back to dispatch, which reports it.
 */
#include "KestrevaneSDK/slide/SlideScriptBridge.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/PageLocalData.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"
#include "KestrevaneSDK/util/HapticManager.h"
#include "KestrevaneSDK/util/JavaScriptJSON.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/VibrateSettings.h"

namespace kestrevane {

namespace {

using SlideRoute = ScriptMessageTable<CurrentStoryView>::Route;
using K = ScriptKeyType;
using B = ScriptBodyKind;

// Every byte but a letter or digit as %XX: distinct texts stay distinct, and "/" cannot occur.
std::string localDataComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    // The bytes are taken as unsigned because std::isalnum is undefined for negative values other
    // than EOF, and because a negative value shifted right would index kHex out of range. Bytes of
    // UTF-8 text above 127 would be negative where char is signed.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            // The percent sign is no letter or digit, so it is encoded as well. "a/b" becomes
            // "a%2Fb", while a text that already reads "a%2Fb" becomes "a%252Fb".
            encoded.push_back('%');
            // The high four bits give the first digit and the low four the second: "/" is 0x2F,
            // hence "2" and "F".
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return encoded;
}

// nlohmann::json keeps object keys sorted, so the dumped text has them in that order and not in
// the order the script wrote them.
void sendStoryData(const nlohmann::json& data, const std::string& storyID) {
    NetworkService::shared().putStoryData(platform::JSONReader::parseOrdered(data.dump()), storyID);
}

// Both the vibrate and the haptic handler end here, after every check on their settings has
// passed.
void playSlideVibration(const VibrateSettings& settings) {
    // This platform always offers the haptic engine; the manager falls back itself on hardware
    // without haptics.
    HapticManager::shared().vibrateWith(settings);
}

// Words a script cannot use as a name it calls: the language's keywords, those reserved for
// later and in strict code, and the literals.
bool isReservedWord(std::string_view word) {
    static constexpr std::string_view kReserved[] = {
        "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
        "else", "enum", "export", "extends", "false", "finally", "for", "function", "if", "implements",
        "import", "in", "instanceof", "interface", "let", "new", "null", "package", "private", "protected",
        "public", "return", "static", "super", "switch", "this", "throw", "true", "try", "typeof", "var",
        "void", "while", "with", "yield"};
    // The comparison is exact and case-sensitive: "new" is reserved, "New" is not.
    return std::find(std::begin(kReserved), std::end(kReserved), word) != std::end(kReserved);
}

} // namespace

// The separator is unambiguous because "/" never survives encoding: user "a" with story "b/c"
// gives "a/b%2Fc", and user "a/b" with story "c" gives "a%2Fb/c". An empty user id is allowed and
// gives "/c".
std::string SlideScriptBridge::localDataKey(std::string_view userID, std::string_view storyID) {
    return localDataComponent(userID) + "/" + localDataComponent(storyID);
}

// Scans once, with atStart true while the next character must begin a name. "app.api2" passes;
// "2a", ".a", "a..b" and "a b" do not. Only the part before the first dot is tested for reserved
// words, so "app.new" passes and "new.app" fails. The rule matters because a reply script writes
// the name outside any quotes, as the function to call.
bool SlideScriptBridge::isCallbackName(std::string_view name) {
    if (name.empty()) return false;
    bool atStart = true;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '.') {
            // A dot at the start of a name means the name before it is empty, as in ".a" or
            // "a..b".
            if (atStart) return false;
            atStart = true;
            continue;
        }
        bool identifier = std::isalnum(u) || c == '_' || c == '$';
        if (!identifier || (atStart && std::isdigit(u))) return false;
        atStart = false;
    }
    // Ending while a name is still due means the text closed with a dot, as in "a.".
    if (atStart) return false;
    // After a dot any name is a property; the first one is a binding, which a reserved word
    // cannot be.
    return !isReservedWord(name.substr(0, name.find('.')));
}

// The parse only decides which form to use; its result is dropped and the original text is
// inserted, so number formats and key order stay as they came. {"score":5} gives
// game_complete({"score":5}), while the bare word done gives game_complete('done').
std::string SlideScriptBridge::gameCompleteScript(std::string_view data) {
    bool json = !platform::JSONReader::parse(data).is_discarded();
    if (json) return "game_complete(" + std::string(data) + ")";
    return "game_complete('" + javaScriptString(data) + "')";
}

std::string SlideScriptBridge::apiReplyScript(const std::string& callback, nlohmann::ordered_json answer,
                                              const std::string& requestID) {
    // The answer must be an object or null: nlohmann::json turns null into an object here, but
    // throws for an array or a plain value. A requestId the answer already holds is overwritten,
    // and a new one goes last because ordered_json keeps insertion order.
    answer["requestId"] = requestID;
    // The answer goes into the call's literal as it is written: no JSON text, no escaped copy.
    std::string script;
    appendJavaScriptString(script, callback);
    script += "('";
    appendJavaScriptJSON(script, answer);
    script += "')";
    return script;
}

// Expects an object, which the storyStatisticEvent route requires of its data. With feed id "x",
// {"a": 1, "b": null} gives a = "1" and f = "x", with no entry for b.
StatisticPayload SlideScriptBridge::statisticPayload(const nlohmann::json& data, const std::string& feedID) {
    StatisticPayload payload;
    for (const auto& [key, value] : data.items()) {
        if (value.is_null()) continue;
        payload[key] = PageScriptRoutes::statisticText(value);
    }
    // Written after the loop, so the feed id replaces any "f" the slide put into its data.
    payload["f"] = feedID;
    return payload;
}

// ---- the table -------------------------------------------------------------------------------------

const ScriptMessageTable<CurrentStoryView>& SlideScriptBridge::table() {
    // Built on the first call and never destroyed, so the reference stays valid even while other
    // statics are torn down at exit. Names must be unique: the table's index keeps the first route
    // of a name, and a second one would never be reached.
    static const auto& slideTable = *new ScriptMessageTable<CurrentStoryView>(std::vector<SlideRoute>{
        // 1. A tap (navigation zones) or a link; while a swipe-up awaits its answer, the click is
        // that answer whatever it holds.
        {"storyClick", B::text, {},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The body kind is text and not jsonObject because the answer to a swipe-up may be
             // any text; the engine would refuse one that is no JSON before this handler saw it.
             // For the same reason the swipe-up test comes before the parse.
             const std::string& text = body.postedText();
             if (page.swipeHappened()) {
                 page.answerSwipeUp(text);
                 return {};
             }
             // Text that does not parse yields a discarded value, which is no object either, so
             // one test covers both malformed JSON and JSON of another type.
             auto parsed = platform::JSONReader::parse(text);
             if (!parsed.is_object()) return body.refuse("body", "must be a JSON text of an object");
             auto canClick = parsed.find("canClickNext");
             auto xPercent = parsed.find("xPercent");
             // A tap needs both keys with the right types; otherwise the body must be a link with
             // a text "type". {"canClickNext": true, "xPercent": 40} reaches tapAt(true, 40.0),
             // and {"type": "link"} reaches handleLinkClick as the original text. The end() tests
             // come first so that a missing key is never dereferenced.
             bool tap = canClick != parsed.end() && canClick->is_boolean() && xPercent != parsed.end() &&
                        xPercent->is_number();
             if (!tap) {
                 auto type = parsed.find("type");
                 if (type == parsed.end() || !type->is_string())
                     return body.refuse("canClickNext", "and \"xPercent\" are missing or of another type, and there "
                                                        "is no text \"type\"");
                 page.handleLinkClick(text);
                 return {};
             }
             page.tapAt(canClick->get<bool>(), xPercent->get<double>());
             return {};
         }},
        PageScriptRoutes::notice("storyLoaded", &CurrentStoryView::slideDidLoad),
        PageScriptRoutes::notice("storyRenderReady", &CurrentStoryView::layoutRenderReady),
        PageScriptRoutes::notice("storyStarted", &CurrentStoryView::slideDidStart),
        // 5. Local data, shared by the story's slides for one user.
        {"storySetLocalData", B::jsonObject, {{"data", K::anyValue}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The value is stored as JSON text before sending is considered, so {"data": 5,
             // "sendToServer": true} is cached as 5 and not sent. A sendToServer that is missing
             // or no boolean counts as false. A null "data" never gets here, since anyValue
             // excludes it.
             const auto& data = *body.member("data");
             const auto& storyID = page.currentStory()->serverID();
             LocalCacheManager::shared().set(data.dump(), localDataKey(PageScriptRoutes::localDataUserID(), storyID),
                                            LocalCacheType::story);
             // Only an object is story data the backend takes; other values stay local.
             if (!body.boolean("sendToServer").value_or(false) || !data.is_object() || !PageScriptRoutes::mayReachBackend())
                 return {};
             sendStoryData(data, storyID);
             return {};
         }},
        {"storyGetLocalData", B::jsonObject, {{"callback", K::text}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const std::string& callback = *body.text("callback");
             // The table only ensures that the callback is a text, so its form is checked here,
             // before anything is read or evaluated.
             if (!isCallbackName(callback)) return body.refuse("callback", "must be a dotted identifier");
             auto value = PageLocalData::read(LocalCacheType::story, "", PageScriptRoutes::localDataUserID(),
                                              page.currentStory()->serverID());
             // The id is optional: body.text gives a null pointer when it is missing or no text,
             // and the pointer is passed on as it is.
             page.evaluate(PageScriptRoutes::localDataReplyScript(callback, body.text("id"), value));
             return {};
         }},
        {"storySendData", B::jsonObject, {{"data", K::object}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // When the backend may not be reached the data is dropped without a refusal. Unlike
             // storySetLocalData, this handler stores no local copy.
             if (PageScriptRoutes::mayReachBackend()) sendStoryData(*body.object("data"), page.currentStory()->serverID());
             return {};
         }},
        // 8. The slide's timeline report: bars, buffering indicator, failure overlay.
        PageScriptRoutes::timelineRoute<CurrentStoryView>(),
        {"showSingleStory", B::jsonObject, {{"id", K::integer}, {"slide", K::integer}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // Without a delegate the message does nothing and still counts as handled; closeStory
             // behaves the same way.
             if (auto reader = page.delegate()) reader->openStory(*body.integer("id"), *body.integer("slide"));
             return {};
         }},
        {"storyShowSlide", B::integer, {},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             auto n = body.integerValue();
             // Zero and above are lowered by one for showNextSlide, so 3 is passed as 2 and 0 as
             // -1. Negative numbers all take the other branch whatever their size, so the
             // subtraction cannot overflow.
             if (n < 0) page.showPreviousSlide(0);
             else page.showNextSlide(n - 1, true);
             return {};
         }},
        {"storyShowNextSlide", B::ignored, {},
         [](CurrentStoryView& page, const ScriptMessageBody&) -> ScriptMessageOutcome {
             page.showNextSlide(page.cardIndex(), true);
             return {};
         }},
        {"storyShowNext", B::ignored, {},
         [](CurrentStoryView& page, const ScriptMessageBody&) -> ScriptMessageOutcome {
             // Passes the number of cards, where storyShowNextSlide passes the current card index.
             page.showNextSlide(page.currentStory()->cardsCount(), true);
             return {};
         }},
        {"storyShowPrev", B::ignored, {},
         [](CurrentStoryView& page, const ScriptMessageBody&) -> ScriptMessageOutcome {
             // The same call that storyShowSlide makes for a negative number.
             page.showPreviousSlide(0);
             return {};
         }},
        // 14. The text input overlay; a refused request that names its input still gets the
        // empty result, so the slide is not left waiting.
        {"storyShowTextInput", B::jsonObject, {{"config", K::object}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The fault names a key inside config, so the prefix gives its full path: a fault at
             // "limit" is reported as "config.limit".
             if (auto fault = page.showTextInput(*body.object("config"), body.text("id")))
                 return body.refuse("config." + fault->key, fault->reason);
             return {};
         },
         false,
         [](CurrentStoryView& page, const platform::ScriptMessage& message, const ScriptMessageRefusal&) {
             // The hook receives the message as posted, because the refusal may have come before a
             // body was built, so it parses the text again. {"id": "a"} without a config is
             // refused but still gets its empty result; without a text id there is no input to
             // answer, and the hook does nothing.
             if (!message.body.is_string()) return;
             auto parsed = platform::JSONReader::parse(message.body.get_ref<const std::string&>());
             if (!parsed.is_object()) return;
             auto id = parsed.find("id");
             if (id != parsed.end() && id->is_string()) page.sendEmptyInputResult(id->get<std::string>());
         }},
        {"closeStory", B::jsonObject, {{"reason", K::text}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             if (auto reader = page.delegate()) reader->closeWithButton(*body.text("reason"));
             return {};
         }},
        {"writeToClipboard", B::jsonObject, {{"type", K::text}, {"textValue", K::text}},
         [](CurrentStoryView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The table checks only that "type" is a text; its value is checked here, before the
             // pasteboard changes.
             if (*body.text("type") != "text") return body.refuse("type", "must be \"text\"");
             platform::Pasteboard::general().setString(*body.text("textValue"));
             return {};
         }},
        {"share", B::jsonObject, {{"id", K::text}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The page gets the whole object, of which only the text "id" has been checked.
             page.share(body.value());
             return {};
         }},
        PageScriptRoutes::notice("shareSlideScreenshotCb", &CurrentStoryView::shareSlideScreenshotFinished),
        {"storyFreezeUI", B::text, {},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The match is exact, so "Start" is refused and the slide keeps its current state.
             const auto& text = body.postedText();
             if (text == "start") page.pauseSlide();
             else if (text == "end") page.resumeSlide();
             else return body.refuse("body", "must be \"start\" or \"end\"");
             return {};
         }},
        // 20. A statistic event named by the slide, and the host's widget event.
        {"storyStatisticEvent", B::jsonObject, {{"name", K::text}, {"data", K::object}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // A devPayload that is missing or no object arrives as a null pointer, and the flag
             // defaults to false; neither causes a refusal.
             page.recordStatisticEvent(*body.text("name"), *body.object("data"),
                                       body.boolean("forceEnableStatisticV2").value_or(false), body.object("devPayload"));
             return {};
         }},
        PageScriptRoutes::notice("openGameReader", &CurrentStoryView::reportUnsupportedGameReader),
        {"openGame", B::jsonObject, {{"gameInstanceId", K::textOrInteger}},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             page.openGame(PageScriptRoutes::gameInstanceID(body));
             return {};
         }},
        PageScriptRoutes::notice("emptySwipeUp", &CurrentStoryView::swipeUpFoundNoLink),
        // 24. An API request the library makes for the slide.
        {"sendApiRequest", B::jsonObject, {},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The route lists no required keys, so the engine checks only that the body is a JSON
             // object. Any finer refusal comes from runApiRequest and is returned for dispatch to
             // report.
             return PageScriptRoutes::runApiRequest(body, page.scriptSink());
         }},
        {"verticalSwipeGesture", B::text, {},
         [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // Any text other than "enable" passes false; unlike storyFreezeUI, an unknown word is
             // not refused.
             page.allowVerticalSwipe(body.postedText() == "enable");
             return {};
         }},
        {"vibrate", B::jsonArray, {},
         [](CurrentStoryView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             VibrateSettings settings;
             // The engine has checked only that the body is an array, so the entries are checked
             // here. Playback waits until the loop is done, so one bad entry means no vibration at
             // all: [100, 50, 200] plays, while [100, -1] and [1.5] are refused. Zero is accepted.
             for (const auto& entry : body.value()) {
                 if (!scriptValueHasType(entry, K::integer)) return body.refuse("body", "must hold integers only");
                 auto milliseconds = entry.get<std::int64_t>();
                 if (milliseconds < 0) return body.refuse("body", "must hold no entry below 0");
                 settings.pattern.push_back(milliseconds);
             }
             // The message is a bare array with no place for options, so the fallback fields get
             // fixed values; a haptic message carries enableVibrateFallback itself.
             settings.fallbackStyle = "impactLight";
             settings.enableVibrateFallback = false;
             playSlideVibration(settings);
             return {};
         }},
        {"haptic", B::jsonObject, {{"pattern", K::array}, {"enableVibrateFallback", K::boolean}},
         [](CurrentStoryView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The table has checked the types of the two keys, but not what the pattern holds;
             // decoding does the rest. Every decoding error is reported under "pattern", whichever
             // key caused it, and the value is read only after the failure test.
             auto settings = VibrateSettings::decode(body.value());
             if (settings.isFailure()) return body.refuse("pattern", "does not decode: " + settings.error());
             playSlideVibration(settings.value());
             return {};
         }},
        {"logHandler", B::any, {}, [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // Passes on the whole platform message, not just its value, with the level as a
             // second argument. The routes that follow differ only in name and level.
             page.consoleMessage(body.message(), "log");
             return {};
         }},
        {"infoHandler", B::any, {}, [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             page.consoleMessage(body.message(), "info");
             return {};
         }},
        {"debugHandler", B::any, {}, [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             page.consoleMessage(body.message(), "debug");
             return {};
         }},
        {"warnHandler", B::any, {}, [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The level is spelled "warning", although the message name says "warn".
             page.consoleMessage(body.message(), "warning");
             return {};
         }},
        {"errorHandler", B::any, {}, [](CurrentStoryView& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             page.consoleMessage(body.message(), "error");
             return {};
         }},
    });
    return slideTable;
}

} // namespace kestrevane
