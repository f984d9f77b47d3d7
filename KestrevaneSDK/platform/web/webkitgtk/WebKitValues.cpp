/*
 * Turns what the engine and its script world hand over into the platform's types, and local paths
 * and texts into the forms the engine matches. JSON from the engine passes through
 * repairLoneSurrogates and then jsonOfText, whether it comes from a script value or a posted
 * message. Input that does not fit gives null, no value or a default. Lengths that cannot be
 * established count as one past the limit, so an unmeasured body is treated as too large. The
 * functions keep no state between calls.
 */
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"

#include <jsc/jsc.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <utility>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitBridgeScripts.h"

namespace kestrevane::platform {

namespace {

// Reads exactly four hex digits of either case, shifting four bits for each: "d83d" gives 0xD83D.
// Text that ends early or holds another character gives none.
std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

// UTF-16 writes a character above U+FFFF as a high unit followed directly by a low one; either
// alone is no character.
bool isHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::string repairLoneSurrogates(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    std::size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= json.size()) {
            out += c;
            ++i;
            continue;
        }
        if (json[i + 1] != 'u') { // any other escape: two characters as they are
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        const auto unit = hexQuad(json, i + 2);
        if (!unit || (!isHigh(*unit) && !isLow(*unit))) {
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        // A pair takes 12 characters, 6 for each escape, so the bound is checked before the second
        // escape is looked at.
        if (isHigh(*unit) && i + 12 <= json.size() && json[i + 6] == '\\' && json[i + 7] == 'u') {
            const auto next = hexQuad(json, i + 8);
            if (next && isLow(*next)) { // a pair: both escapes as they are
                out.append(json.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out += "\\ufffd";
        i += 6;
    }
    return out;
}

nlohmann::json jsonOfText(std::string_view json) {
    auto read = JSONReader::read(repairLoneSurrogates(json));
    if (read.isSuccess()) return std::move(read).value();
    if (read.error().kind != JSONReadError::Kind::tooDeep) return nullptr;
    // Deeper than outside JSON may be: the value is never built. What stands in for it is an
    // array just one level too deep, which whoever takes the message refuses as too deep.
    nlohmann::json tooDeep = nlohmann::json::array();
    // The innermost array is one level and each turn wraps it in another, which gives maximumDepth
    // + 1 levels.
    for (std::size_t level = 1; level <= JSONReader::maximumDepth; ++level) {
        auto outer = nlohmann::json::array();
        outer.push_back(std::move(tooDeep));
        tooDeep = std::move(outer);
    }
    return tooDeep;
}

nlohmann::json jsonOfScriptValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return nullptr;
    // The engine returns a string the caller owns, freed below once it has been read, or null when
    // the value has no JSON form.
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nullptr;
    auto json = jsonOfText(text);
    g_free(text);
    return json;
}

std::optional<std::string> textOfScriptValue(JSCValue* value) {
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return std::nullopt;
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
    std::optional<std::string> text;
    // GLib may give a null pointer for zero bytes, so an empty text is told from a failure by its
    // length. Passing the length also keeps NUL characters inside the text.
    if (data || length == 0) text = std::string(data ? data : "", length);
    g_bytes_unref(bytes);
    return text;
}

// The text is the frame's JSON, a newline, one letter for the kind, then the rest: "{}\nthello"
// gives the frame "{}" and the text body "hello". Without a newline, or with nothing after it,
// there is no message.
std::optional<PostedMessage> postedMessageOf(std::string text, std::size_t limit) {
    const auto line = text.find('\n');
    if (line == std::string::npos || line + 1 >= text.size()) return std::nullopt;
    PostedMessage posted;
    posted.frame = text.substr(0, line);
    const char kind = text[line + 1];
    const std::string_view rest = std::string_view(text).substr(line + 2);
    switch (kind) {
    case 't':
        // Erasing the prefix in place lets the body take over the existing buffer instead of
        // copying a long text. It also invalidates `rest`, which this case therefore leaves alone.
        text.erase(0, line + 2);
        posted.body = std::move(text);
        return posted;
    case 'j':
        posted.body = jsonOfText(rest);
        return posted;
    case 'o': {
        // Digits only, as the library's world writes a length; anything else is taken for one
        // past the limit.
        std::size_t length = 0;
        // Eighteen digits at most keep the sum below within 64 bits.
        const bool digits = !rest.empty() && rest.size() <= 18 &&
                            rest.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits)
            for (char c : rest) length = length * 10 + static_cast<std::size_t>(c - '0');
        // A stated length that is within the limit is not believed either: with a limit of 100,
        // "250" gives 250, while "80" and "abc" both give 101.
        posted.oversizedLength = digits && length > limit ? length : limit + 1;
        return posted;
    }
    default:
        return std::nullopt;
    }
}

std::shared_ptr<const ScriptMessage::TextRead> readAheadOfTextBody(const nlohmann::json& body) {
    if (!body.is_string()) return nullptr;
    const auto& text = body.get_ref<const std::string&>();
    const auto first = text.find_first_not_of(" \t\r\n");
    // Other texts, such as "hello" or "12", are turned away after a look at their first character,
    // without running the reader.
    if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return nullptr;
    return std::make_shared<const ScriptMessage::TextRead>(JSONReader::read(text));
}

std::size_t scriptValueLength(JSCValue* value, std::size_t limit) {
    if (!value || (!jsc_value_is_string(value) && !jsc_value_is_object(value))) return 0;
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* measure = jsc_context_evaluate(context, valueLengthFunction().c_str(), -1);
    // The argument list is variadic, with a type before each value and G_TYPE_NONE at the end, so
    // the limit has to be passed as a real double.
    JSCValue* length = measure ? jsc_value_function_call(measure, JSC_TYPE_VALUE, value, G_TYPE_DOUBLE,
                                                         static_cast<double>(limit), G_TYPE_NONE)
                               : nullptr;
    // A value that could not be measured is taken for one past the limit.
    std::size_t measured = limit + 1;
    if (length && jsc_value_is_number(length)) {
        const double number = jsc_value_to_double(length);
        // The comparison is made in double before the cast, since converting a double too large
        // for size_t is undefined. NaN, infinity and negative numbers keep the limit + 1 set
        // above.
        if (std::isfinite(number) && number >= 0) measured = number > static_cast<double>(limit) ? limit + 1
                                                                                                : static_cast<std::size_t>(number);
    }
    // An exception thrown while measuring would otherwise stay on the page's context for whoever
    // looks there next.
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
    if (length) g_object_unref(length);
    if (measure) g_object_unref(measure);
    return measured;
}

// Each field is taken only when it has the expected type, so one bad field leaves its default and
// the others still count. A text that is not a JSON object gives the default frame.
PostingFrame postingFrameOf(std::string_view json) {
    PostingFrame frame;
    const auto read = JSONReader::parse(json);
    if (!read.is_object()) return frame;
    if (auto main = read.find("main"); main != read.end() && main->is_boolean()) frame.info.isMainFrame = main->get<bool>();
    if (auto url = read.find("url"); url != read.end() && url->is_string()) {
        frame.url = url->get<std::string>();
        frame.info.documentURL = URL::make(frame.url);
    }
    if (auto origin = read.find("origin"); origin != read.end() && origin->is_object()) {
        auto text = [&](const char* key) {
            const auto found = origin->find(key);
            return found != origin->end() && found->is_string() ? found->get<std::string>() : std::string();
        };
        SecurityOrigin made;
        made.protocol = text("protocol");
        made.host = text("host");
        const auto port = origin->find("port");
        // The range is checked on the wide type before narrowing to int; 0 and 70000 leave the
        // port unset.
        if (port != origin->end() && port->is_number_integer() && port->get<long long>() > 0 && port->get<long long>() <= 65535)
            made.port = port->get<int>();
        frame.info.securityOrigin = std::move(made);
    }
    return frame;
}

// Puts a backslash before each character that has a meaning in a pattern: "a.b" becomes "a\.b",
// which no longer matches "axb".
std::string ruleLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '.': case '*': case '+': case '?': case '(': case ')': case '[': case ']':
        case '{': case '}': case '|': case '^': case '$': case '\\':
            out += '\\';
            break;
        default:
            break;
        }
        out += c;
    }
    return out;
}

std::vector<std::string> engineFileURLSpellings(const std::string& path) {
    std::vector<std::string> spellings{URL::fileURL(path).absoluteString()};
    // The engine's parser escapes controls, space, the bytes above ASCII and " # < > ? ` { }
    // in a path, and leaves everything else as written.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string parsed = "file://";
    // Reading bytes as unsigned makes those above ASCII compare as 0x80 and up, and keeps the
    // table index below in range. A space turns into "%20", while a percent sign stays as it is.
    for (unsigned char c : path) {
        const bool escaped = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                             c == '`' || c == '{' || c == '}';
        if (!escaped) {
            parsed += static_cast<char>(c);
            continue;
        }
        parsed += '%';
        parsed += kHex[c >> 4];
        parsed += kHex[c & 0xF];
    }
    // For a path that both ways spell alike, one text is enough.
    if (parsed != spellings.front()) spellings.push_back(std::move(parsed));
    return spellings;
}

} // namespace kestrevane::platform
