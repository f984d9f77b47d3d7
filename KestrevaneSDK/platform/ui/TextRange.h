#pragma once
// A range of text in UTF-16 code units (the platform's NSRange), and the conversions between
// such ranges and UTF-8 text.
#include <cstddef>
#include <optional>
#include <string>

namespace kestrevane::platform {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

/// Length of UTF-8 text in UTF-16 code units.
std::size_t utf16Length(const std::string& utf8);
/// The byte offset of a UTF-16 index; nullopt past the end or inside a surrogate pair.
std::optional<std::size_t> utf8Offset(const std::string& utf8, std::size_t utf16Index);
/// `text` with `range` replaced by `replacement`; nullopt when the range is outside the text
/// or splits a character.
std::optional<std::string> replacingCharacters(const std::string& text, TextRange range,
                                               const std::string& replacement);
/// The range of the character (code point) just before `utf16Index`; zero length at the start.
TextRange characterRangeBefore(const std::string& utf8, std::size_t utf16Index);
/// `range` cut to fit within the text.
TextRange clampedRange(const std::string& utf8, TextRange range);
/// What the delete key removes: the selection, else the character before the caret (zero
/// length when there is nothing to delete).
TextRange deletionRange(const std::string& utf8, TextRange selection);

} // namespace kestrevane::platform
