#include "KestrevaneSDK/util/StringHelpers.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "KestrevaneSDK/util/Regex.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

void appendEscapedScalar(std::string& out, char32_t scalar) {
    switch (scalar) {
    // Lengths given: these come once every few bytes of slide HTML.
    case U'\\': out.append("\\\\", 2); break;
    case U'"': out.append("\\\"", 2); break;
    case U'\'': out.append("\\'", 2); break;
    case U'\n': out.append("\\n", 2); break;
    case U'\r': out.append("\\r", 2); break;
    case U'\t': out.append("\\t", 2); break;
    case 0x0085: out += "\\u{0085}"; break;
    case 0x2028: out += "\\u{2028}"; break;
    case 0x2029: out += "\\u{2029}"; break;
    case 0x8216: out += "\\u{8216}"; break;
    default:
        if (scalar < 0x20) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(scalar));
            out += escape;
        } else {
            out += utf8::encode(scalar);
        }
    }
}

// True when well-formed UTF-8 holds U+0085, U+2028, U+2029 or U+8216 (in well-formed text
// these byte sequences are those scalars and nothing else).
bool holdsEscapedNonASCII(std::string_view run) {
    for (std::string_view sequence : {std::string_view("\xC2\x85"), std::string_view("\xE2\x80\xA8"),
                                      std::string_view("\xE2\x80\xA9"), std::string_view("\xE8\x88\x96")}) {
        if (run.find(sequence) != std::string_view::npos) return true;
    }
    return false;
}

// Printable ASCII that stands in a literal as it is.
bool isPlainLiteralByte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '\\' && byte != '"' && byte != '\'';
}

} // namespace

std::string javaScriptString(std::string_view text) {
    std::string out;
    appendJavaScriptString(out, text);
    return out;
}

void appendJavaScriptString(std::string& out, std::string_view text) {
    // Grown by at least half, so that texts appended piece by piece are not copied each time.
    const std::size_t needed = out.size() + text.size() + text.size() / 8 + 2;
    if (out.capacity() < needed) out.reserve(std::max(needed, out.capacity() + out.capacity() / 2));
    std::size_t index = 0;
    const std::size_t size = text.size();
    while (index < size) {
        // Runs of plain ASCII are copied whole.
        const std::size_t plain = index;
        while (index < size && isPlainLiteralByte(static_cast<unsigned char>(text[index]))) ++index;
        out.append(text.data() + plain, index - plain);
        if (index == size) break;
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x80) {
            appendEscapedScalar(out, byte);
            ++index;
            continue;
        }
        // A run of non-ASCII bytes holds whole UTF-8 sequences (ASCII bytes never occur inside
        // one), so it decodes on its own exactly as within the text.
        const std::size_t wide = index;
        while (index < size && static_cast<unsigned char>(text[index]) >= 0x80) ++index;
        const std::string_view run = text.substr(wide, index - wide);
        // Well-formed text without a scalar to escape goes over whole.
        if (utf8::isValid(run) && !holdsEscapedNonASCII(run)) {
            out.append(run);
            continue;
        }
        for (char32_t scalar : utf8::scalars(run)) appendEscapedScalar(out, scalar);
    }
}

std::vector<std::string> imagesFromHTML(std::string_view html) {
    // An <img> tag whose attributes (plain characters, quoted values or unquoted values) hold
    // a quoted src; group 1 is a double-quoted value, group 2 a single-quoted one.
    static const auto& pattern = *new std::optional<Regex>(Regex::compile(
        R"re(<img\b(?=\s)(?=(?:[^>=]|='[^']*'|="[^"]*"|=[^'"][^\s>]*)*?\ssrc=(?:"([^"]*)"|'([^']*)'))(?:[^>=]|='[^']*'|="[^"]*"|=[^'"\s]*)*\s?\/?>)re"));
    std::vector<std::string> sources;
    if (!pattern) return sources;
    for (const auto& match : pattern->allMatches(html)) {
        const std::size_t group = match.size() > 1 && match[1] ? 1 : 2;
        sources.push_back(Regex::groupText(html, match, group));
    }
    return sources;
}

bool isValidEmail(std::string_view text) {
    static const auto& pattern = *new std::optional<Regex>(
        Regex::compile(R"re([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,6})re", Regex::caseInsensitive));
    return pattern && pattern->matchesWhole(text);
}

} // namespace kestrevane
