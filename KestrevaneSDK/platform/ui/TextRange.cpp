/*
 * Translates between UTF-16 positions, used for carets and selections, and the bytes of UTF-8
 * strings. The functions step through whole characters by lead byte, so edits and deletions do not
 * split one in well-formed text.
 */
#include "KestrevaneSDK/platform/ui/TextRange.h"

#include <algorithm>

namespace kestrevane::platform {

namespace {
// Byte length of the UTF-8 sequence starting with `lead` (1 for stray bytes).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}
} // namespace

std::size_t utf16Length(const std::string& s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        // A four-byte character is a surrogate pair in UTF-16, hence two units.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// Gives nullopt for an index past the end or inside a surrogate pair. In "a😀", index 1 is byte 1,
// index 3 is byte 5, and index 2 has no offset.
std::optional<std::size_t> utf8Offset(const std::string& s, std::size_t index) {
    std::size_t units = 0, i = 0;
    while (i < s.size() && units < index) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    if (units != index) return std::nullopt;
    // A sequence cut off at the end of the string can step past it.
    return i > s.size() ? s.size() : i;
}

std::optional<std::string> replacingCharacters(const std::string& text, TextRange range, const std::string& r) {
    auto start = utf8Offset(text, range.location);
    auto end = utf8Offset(text, range.end());
    if (!start || !end || *end < *start) return std::nullopt;
    return text.substr(0, *start) + r + text.substr(*end);
}

TextRange characterRangeBefore(const std::string& s, std::size_t index) {
    std::size_t units = 0, i = 0, lastUnits = 0;
    while (i < s.size() && units < index) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        lastUnits = n == 4 ? 2 : 1;
        units += lastUnits;
        i += n;
    }
    if (units == 0) return {0, 0};
    // An index inside a surrogate pair yields the whole pair, and one past the end yields the last
    // character.
    return {units - lastUnits, lastUnits};
}

TextRange clampedRange(const std::string& s, TextRange range) {
    const std::size_t length = utf16Length(s);
    range.location = std::min(range.location, length);
    // The location is already clamped, so the subtraction cannot wrap, and a huge length is cut
    // without overflow.
    range.length = std::min(range.length, length - range.location);
    return range;
}

TextRange deletionRange(const std::string& s, TextRange selection) {
    return selection.length > 0 ? selection : characterRangeBefore(s, selection.location);
}

} // namespace kestrevane::platform
