#include "KestrevaneSDK/util/JavaScriptJSON.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

namespace {

// Bytes that stand in a JSON text and in a script literal unchanged: printable ASCII but for
// backslash and both quotes.
constexpr std::array<bool, 256> kScriptJSONPlain = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '\\' && byte != '"' && byte != '\'';
    return plain;
}();

// A JSON text literal, quotes included, as its script-escaped form: every JSON escape gets its
// backslash doubled, an apostrophe one backslash, and runs of non-ASCII text the literal escapes
// of javaScriptString.
void appendScriptJSONText(std::string& out, std::string_view text) {
    out += "\\\"";
    std::size_t index = 0;
    const std::size_t size = text.size();
    while (index < size) {
        const std::size_t plain = index;
        while (index < size && kScriptJSONPlain[static_cast<unsigned char>(text[index])]) ++index;
        out.append(text.data() + plain, index - plain);
        if (index == size) break;
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x80) {
            const std::size_t wide = index;
            while (index < size && static_cast<unsigned char>(text[index]) >= 0x80) ++index;
            appendJavaScriptString(out, text.substr(wide, index - wide));
            continue;
        }
        switch (byte) {
        case '"': out += "\\\\\\\""; break;
        case '\\': out += "\\\\\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\b': out += "\\\\b"; break;
        case '\t': out += "\\\\t"; break;
        case '\n': out += "\\\\n"; break;
        case '\f': out += "\\\\f"; break;
        case '\r': out += "\\\\r"; break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\\\u%04x", static_cast<unsigned>(byte));
            out += escape;
        }
        }
        ++index;
    }
    out += "\\\"";
}

void appendScriptJSONValue(std::string& out, const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            appendScriptJSONText(out, key);
            out += ':';
            appendScriptJSONValue(out, member);
        }
        out += '}';
        break;
    }
    case nlohmann::ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            appendScriptJSONValue(out, element);
        }
        out += ']';
        break;
    }
    case nlohmann::ordered_json::value_t::string:
        appendScriptJSONText(out, value.get_ref<const std::string&>());
        break;
    default:
        // Numbers, booleans, null (and binary values) have short texts of their own.
        appendJavaScriptString(out, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

// About the size of the compact JSON text, for one reservation up front.
std::size_t scriptJSONSizeEstimate(const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
        std::size_t size = 2;
        for (const auto& [key, member] : value.items()) size += key.size() + 4 + scriptJSONSizeEstimate(member);
        return size;
    }
    case nlohmann::ordered_json::value_t::array: {
        std::size_t size = 2;
        for (const auto& element : value) size += 1 + scriptJSONSizeEstimate(element);
        return size;
    }
    case nlohmann::ordered_json::value_t::string: return value.get_ref<const std::string&>().size() + 4;
    default: return 24;
    }
}

} // namespace

void appendJavaScriptJSON(std::string& out, const nlohmann::ordered_json& value) {
    const std::size_t estimate = scriptJSONSizeEstimate(value);
    out.reserve(out.size() + estimate + estimate / 4);
    appendScriptJSONValue(out, value);
}

} // namespace kestrevane
