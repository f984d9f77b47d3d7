#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"

#include <jsc/jsc.h>

#include <cstdlib>
#include <optional>

namespace kestrevane::platform {

namespace {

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

nlohmann::json jsonOfScriptValue(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return nullptr;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nullptr;
    auto parsed = nlohmann::json::parse(repairLoneSurrogates(text), nullptr, false);
    g_free(text);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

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

} // namespace kestrevane::platform
