/*
 * Checks a posted script message against the shape its route declares and yields either a readable
 * body or a refusal naming the key at fault. The checks run from cheap to costly: frame, body
 * length, body kind, nesting depth, then the required keys in their listed order, and the first
 * failure ends the read. The body's accessors look keys up in the accepted value and test the type
 * again, so a key the route did not require gives an empty result when it is absent or of another
 * type. Refusals are returned as values, and logging them is a separate step.
 */
#include "KestrevaneSDK/slide/ScriptMessageEngine.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"

namespace kestrevane {

namespace {

constexpr const char* kScriptEngineFunction = "userContentController(_:didReceive:)";

// Allocated once and never destroyed, so a reference handed out stays valid even while other
// statics are torn down at exit.
const std::string& emptyScriptText() {
    static const auto& empty = *new std::string();
    return empty;
}

// A whole number that fits 64 bits: integer JSON, or a number without a fraction.
std::optional<std::int64_t> scriptWholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // is_number_integer() also holds for unsigned values, and one above INT64_MAX would turn
        // negative in the conversion below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // Infinity and NaN go first; then 3.0 passes as 3, while 1.5 differs from its truncation
        // and is rejected.
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        // The bounds lie a little inside the 64-bit range, since casting a double beyond that
        // range is undefined behaviour.
        if (number < -9.2e18 || number > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::string tooDeep() {
    return "nests arrays and objects deeper than " + std::to_string(platform::JSONReader::maximumDepth) + " levels";
}

const char* describeBodyKind(ScriptBodyKind kind) {
    switch (kind) {
    case ScriptBodyKind::text: return "must be a text";
    case ScriptBodyKind::integer: return "must be a whole number";
    case ScriptBodyKind::jsonObject: return "must be a JSON text of an object";
    case ScriptBodyKind::jsonArray: return "must be a JSON text of an array";
    // These two kinds set no demand on the body's type, so no refusal asks for their wording.
    case ScriptBodyKind::ignored:
    case ScriptBodyKind::any: break;
    }
    return "";
}

} // namespace

// The phrases complete "must be " in a refusal, so each carries its own article.
std::string describe(ScriptKeyType type) {
    switch (type) {
    case ScriptKeyType::boolean: return "a boolean";
    case ScriptKeyType::integer: return "an integer";
    case ScriptKeyType::number: return "a number";
    case ScriptKeyType::text: return "a text";
    case ScriptKeyType::object: return "an object";
    case ScriptKeyType::array: return "an array";
    case ScriptKeyType::textOrInteger: return "a text or an integer";
    case ScriptKeyType::anyValue: return "a value";
    }
    return "a value";
}

bool scriptValueHasType(const nlohmann::json& value, ScriptKeyType type) {
    switch (type) {
    case ScriptKeyType::boolean: return value.is_boolean();
    // Stricter than an integer body: a key holding 3.0 is stored as a float and fails here, though
    // scriptWholeNumber alone would take it. The second test drops unsigned values beyond 64-bit
    // signed range.
    case ScriptKeyType::integer: return value.is_number_integer() && scriptWholeNumber(value).has_value();
    case ScriptKeyType::number: return value.is_number();
    case ScriptKeyType::text: return value.is_string();
    case ScriptKeyType::object: return value.is_object();
    case ScriptKeyType::array: return value.is_array();
    case ScriptKeyType::textOrInteger:
        return value.is_string() || (value.is_number_integer() && scriptWholeNumber(value).has_value());
    // Any value but null will do; read() already treats a null required key as missing.
    case ScriptKeyType::anyValue: return !value.is_null();
    }
    return false;
}

// For example: Script message "updateTimeline" refused: key "slideIndex" is out of range. A reason
// must therefore read on from the key.
std::string ScriptMessageRefusal::text() const {
    return "Script message \"" + message + "\" refused: key \"" + key + "\" " + reason;
}

// Returns the text as posted, not the JSON read from it; a body that is no text gives the shared
// empty string.
const std::string& ScriptMessageBody::postedText() const {
    return message_.body.is_string() ? message_.body.get_ref<const std::string&>() : emptyScriptText();
}

// For a route of the integer kind read() has already proved the conversion works, so the 0 serves
// only bodies of other kinds.
std::int64_t ScriptMessageBody::integerValue() const { return scriptWholeNumber(value()).value_or(0); }

// The common lookup behind the typed accessors. A value that is no object, such as an array or the
// null of an ignored body, has no members and gives null instead of throwing. A key present with a
// JSON null still gives a pointer.
const nlohmann::json* ScriptMessageBody::member(std::string_view key) const {
    const auto& read = value();
    if (!read.is_object()) return nullptr;
    auto found = read.find(key);
    return found == read.end() ? nullptr : &*found;
}

std::optional<bool> ScriptMessageBody::boolean(std::string_view key) const {
    const auto* value = member(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> ScriptMessageBody::integer(std::string_view key) const {
    const auto* value = member(key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Can still be empty here, for an unsigned value above INT64_MAX.
    return scriptWholeNumber(*value);
}

std::optional<double> ScriptMessageBody::number(std::string_view key) const {
    const auto* value = member(key);
    // Integers count as numbers too, so 12 is returned as 12.0.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

const std::string* ScriptMessageBody::text(std::string_view key) const {
    const auto* value = member(key);
    if (!value || !value->is_string()) return nullptr;
    return &value->get_ref<const std::string&>();
}

const nlohmann::json* ScriptMessageBody::object(std::string_view key) const {
    const auto* value = member(key);
    return value && value->is_object() ? value : nullptr;
}

std::variant<ScriptMessageBody, ScriptMessageRefusal> ScriptMessageEngine::read(const platform::ScriptMessage& message,
                                                                                 const Shape& shape) {
    auto refuse = [&](std::string key, std::string reason) {
        return ScriptMessageRefusal{message.name, std::move(key), std::move(reason)};
    };
    // Tested before the body is looked at, so a sub-frame's message is refused whatever it
    // carries.
    if (shape.mainFrameOnly && !message.frameInfo.isMainFrame)
        return refuse("frame", "must be the main frame: a sub-frame may not post this message");
    // The engine did not hand over a body past its limit; whatever the route reads, the
    // message is refused.
    if (message.oversizedBodyLength)
        return refuse("body", "is " + std::to_string(*message.oversizedBodyLength) + " characters long, longer than " +
                                  std::to_string(platform::ScriptMessage::maximumBodyLength) +
                                  " characters, the limit of a script message body");

    switch (shape.body) {
    case ScriptBodyKind::ignored:
        // The body is replaced by a JSON null, so accessors find nothing in it.
        return ScriptMessageBody(message, nlohmann::json());
    case ScriptBodyKind::any:
        // Measured before the value is copied: a copy of a deeper value would recurse as deep.
        if (platform::JSONReader::nestsDeeperThan(message.body)) return refuse("body", tooDeep());
        return ScriptMessageBody(message, message.body);
    case ScriptBodyKind::text:
        if (!message.body.is_string()) return refuse("body", describeBodyKind(shape.body));
        return ScriptMessageBody(message, message.body);
    case ScriptBodyKind::integer:
        // A float without a fraction passes here. The value is kept as posted, and integerValue()
        // converts it when asked.
        if (!scriptWholeNumber(message.body)) return refuse("body", describeBodyKind(shape.body));
        return ScriptMessageBody(message, message.body);
    case ScriptBodyKind::jsonObject:
    case ScriptBodyKind::jsonArray:
        // Only the two JSON text kinds leave the switch; the steps below are theirs alone.
        break;
    }

    if (!message.body.is_string()) return refuse("body", describeBodyKind(shape.body));
    // A long text the engine read off the main thread was read as JSON there too: its value is
    // shared, not read or copied again.
    std::shared_ptr<const platform::ScriptMessage::TextRead> read = message.bodyTextRead;
    // Without a finished read the text is parsed now, on the calling thread. Both ways end in the
    // same shared result, so the checks below need not know which was taken.
    if (!read)
        read = std::make_shared<const platform::ScriptMessage::TextRead>(
            platform::JSONReader::read(message.body.get_ref<const std::string&>()));
    // Separated from other read failures so that the refusal names the depth limit instead of
    // claiming the text is no JSON object or array.
    if (read->isFailure() && read->error().kind == platform::JSONReadError::Kind::tooDeep)
        return refuse("body", tooDeep());
    if (read->isFailure()) return refuse("body", describeBodyKind(shape.body));
    const auto& parsed = read->value();
    bool wanted = shape.body == ScriptBodyKind::jsonObject ? parsed.is_object() : parsed.is_array();
    if (!wanted) return refuse("body", describeBodyKind(shape.body));
    // Keys the rules do not list are let through unchecked. On an array find() matches nothing, so
    // a rule there would always end in "is missing".
    for (const auto& rule : shape.required) {
        auto found = parsed.find(rule.key);
        if (found == parsed.end() || found->is_null()) return refuse(rule.key, "is missing");
        if (!scriptValueHasType(*found, rule.type)) return refuse(rule.key, "must be " + describe(rule.type));
    }
    // The body takes over the shared result, so the parsed tree is not copied.
    return ScriptMessageBody(message, std::move(read));
}

// Logs at warning severity under the js level. The line number logged is this call's own, so it is
// the text that tells refusals apart.
void ScriptMessageEngine::report(const ScriptMessageRefusal& refusal) {
    logWarning(KSVLogLevel::js, refusal.text(), kScriptEngineFunction, __LINE__);
}

} // namespace kestrevane
