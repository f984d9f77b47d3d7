#pragma once
// Emoji tests for texts and characters.
//
// A character is one extended grapheme cluster, passed as its UTF-8 text. It is an emoji
// when its first scalar has the Unicode Emoji property and either its value is above U+238C
// (a simple emoji) or the character has more than one scalar (a combined emoji, such as a
// keycap "1" U+FE0F U+20E3). A plain digit, "#" or "*" is not an emoji on its own although it
// has the Emoji property. Pure functions; safe from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace kestrevane {

// ---- one character ------------------------------------------------------------------
bool isSimpleEmoji(std::string_view character);
bool isCombinedIntoEmoji(std::string_view character);
/// `isSimpleEmoji` or `isCombinedIntoEmoji`.
bool isEmoji(std::string_view character);

// ---- a text -------------------------------------------------------------------------
/// Some character is an emoji (false for the empty text).
bool containsEmoji(std::string_view text);
/// Exactly one character, and it is an emoji.
bool isSingleEmoji(std::string_view text);
/// Not empty, and every character is an emoji.
bool containsOnlyEmoji(std::string_view text);
/// The emoji characters, in order.
std::vector<std::string> emojis(std::string_view text);
/// The emoji characters joined, in order.
std::string emojiString(std::string_view text);
/// All scalars of the emoji characters, in order.
std::vector<char32_t> emojiScalars(std::string_view text);

} // namespace kestrevane
