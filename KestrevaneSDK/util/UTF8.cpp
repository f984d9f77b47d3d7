/*
 * Decodes, checks, repairs and encodes UTF-8, and splits it into user-visible characters. One
 * decoder drives the scalar view, the validity test and the repair, so all three agree on where a
 * malformed sequence ends. Character splitting needs well-formed input, so its callers repair the
 * text first when necessary, then let regular expressions find the clusters.
 */
#include "KestrevaneSDK/util/UTF8.h"

#include <optional>

#include "KestrevaneSDK/util/Regex.h"

namespace kestrevane::utf8 {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar at `pos`; on a malformed sequence returns nothing and sets `length` to
// the number of bytes that make up the maximal bad prefix (at least 1).
std::optional<char32_t> decodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need = 0;
    char32_t value = 0;
    // These bounds apply to the second byte only. They shut out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4); leads C0 and C1 could only start
    // overlong forms and are refused outright.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= text.size()) return std::nullopt;
        const unsigned char next = byte(pos + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
        // Counts only accepted bytes, so a failure on the next one leaves the bad prefix behind:
        // E2 82 41 stops with length 2, and the caller resumes at 41, an ordinary "A".
        length = i + 1;
    }
    return value;
}
} // namespace

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> result;
    // A scalar takes at least one byte, so the byte count is an upper bound and the vector does
    // not grow again.
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        auto scalar = decodeAt(text, pos, length);
        result.push_back(scalar ? *scalar : kReplacement);
        pos += length;
    }
    return result;
}

std::string encode(char32_t scalar) {
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = kReplacement;
    std::string out;
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
    return out;
}

bool isValid(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        if (!decodeAt(text, pos, length)) return false;
        pos += length;
    }
    return true;
}

std::string sanitized(std::string_view text) {
    if (isValid(text)) return std::string(text);
    std::string out;
    // A single bad byte turns into the three bytes EF BF BD, so the result can outgrow the input;
    // the extra 8 bytes leave room for a few replacements.
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        if (decodeAt(text, pos, length)) {
            out.append(text.substr(pos, length));
        } else {
            out += encode(kReplacement);
        }
        pos += length;
    }
    return out;
}

namespace {

// Calls `each` with the byte offset and length of every character of the well-formed `clean`
// text until it answers false.
template <typename Each>
void forEachCharacterOf(std::string_view clean, Each&& each) {
    // Both patterns are compiled once, on first use, and deliberately not destroyed, so they stay
    // usable while other static objects are torn down at exit.
    static const auto& cluster = *new std::optional<Regex>(Regex::compile("\\X"));
    static const auto& pictographic = *new std::optional<Regex>(Regex::compile("\\p{Extended_Pictographic}"));
    // If either pattern failed to compile, the callback is not called, so the text yields no
    // characters and a count of 0.
    if (clean.empty() || !cluster || !pictographic) return;
    cluster->forEachMatch(clean, [&](std::size_t location, std::size_t length) {
        const std::string_view found = clean.substr(location, length);
        std::size_t firstLength = 1;
        decodeAt(found, 0, firstLength);
        if (firstLength >= found.size()) return each(location, length); // one scalar
        // Some regular-expression library versions keep a pictograph that follows another
        // pictograph (possibly with extenders between) in the same cluster. Only a zero width
        // joiner joins two pictographs, so split before any other such pictograph.
        std::size_t start = 0;
        std::size_t pos = 0;
        char32_t previous = 0;
        while (pos < found.size()) {
            std::size_t scalarLength = 1;
            const auto scalar = decodeAt(found, pos, scalarLength);
            // Two adjacent U+1F600 found as one cluster are cut before the second, while a pair
            // joined by U+200D stays whole. The test pos > start prevents an empty piece at the
            // front.
            if (pos > start && previous != 0x200D && pictographic->matchesAt(found, pos)) {
                if (!each(location + start, pos - start)) return false;
                start = pos;
            }
            previous = scalar.value_or(kReplacement);
            pos += scalarLength;
        }
        // Reports what follows the last cut; a false answer from the callback also ends the outer
        // match loop.
        return pos > start ? each(location + start, pos - start) : true;
    });
}

} // namespace

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    // The offsets refer to this repaired copy, not to the original text, whose positions can
    // differ after a replacement.
    const std::string clean = sanitized(text);
    forEachCharacterOf(clean, [&](std::size_t location, std::size_t length) {
        result.emplace_back(clean.substr(location, length));
        return true;
    });
    return result;
}

std::size_t characterCount(std::string_view text, std::size_t stopAfter) {
    std::size_t count = 0;
    // Without this exit the callback would already have counted 1 before it could stop.
    if (stopAfter == 0) return 0;
    // With stopAfter 3 the callback answers true, true, false, leaving count at exactly 3.
    auto counting = [&](std::size_t, std::size_t) { return ++count < stopAfter; };
    if (isValid(text)) {
        forEachCharacterOf(text, counting);
    } else {
        const std::string clean = sanitized(text);
        forEachCharacterOf(clean, counting);
    }
    return count;
}

} // namespace kestrevane::utf8
