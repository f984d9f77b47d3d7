/*
 * Sorts the characters of a text into emoji and others, with the Unicode Emoji property of a
 * character's first scalar as the base test. The text functions split their input into characters
 * and ask isEmoji about them; emojiString and emojiScalars build on the list from emojis. The
 * compiled pattern is the one piece of shared state.
 */
#include "KestrevaneSDK/util/StringEmoji.h"

#include <algorithm>
#include <optional>

#include "KestrevaneSDK/util/Regex.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

bool hasEmojiProperty(char32_t scalar) {
    // Compiled on the first call and never destroyed, so it stays usable during program exit. If
    // the pattern does not compile, no character counts as an emoji.
    static const auto& property = *new std::optional<Regex>(Regex::compile("\\p{Emoji}"));
    return property && property->matchesWhole(utf8::encode(scalar));
}

} // namespace

bool isSimpleEmoji(std::string_view character) {
    const auto scalars = utf8::scalars(character);
    // The bound drops low scalars that have the property: "1" is 0x31, so alone it fails.
    return !scalars.empty() && hasEmojiProperty(scalars.front()) && scalars.front() > 0x238C;
}

bool isCombinedIntoEmoji(std::string_view character) {
    const auto scalars = utf8::scalars(character);
    return scalars.size() > 1 && hasEmojiProperty(scalars.front());
}

bool isEmoji(std::string_view character) {
    return isSimpleEmoji(character) || isCombinedIntoEmoji(character);
}

bool containsEmoji(std::string_view text) {
    const auto characters = utf8::characters(text);
    return std::any_of(characters.begin(), characters.end(),
                       [](const std::string& c) { return isEmoji(c); });
}

bool isSingleEmoji(std::string_view text) {
    const auto characters = utf8::characters(text);
    return characters.size() == 1 && isEmoji(characters.front());
}

bool containsOnlyEmoji(std::string_view text) {
    const auto characters = utf8::characters(text);
    // all_of is true for an empty range, hence the separate check.
    return !characters.empty() && std::all_of(characters.begin(), characters.end(),
                                              [](const std::string& c) { return isEmoji(c); });
}

std::vector<std::string> emojis(std::string_view text) {
    std::vector<std::string> result;
    for (auto& character : utf8::characters(text)) {
        if (isEmoji(character)) result.push_back(std::move(character));
    }
    return result;
}

std::string emojiString(std::string_view text) {
    std::string result;
    for (const auto& character : emojis(text)) result += character;
    return result;
}

std::vector<char32_t> emojiScalars(std::string_view text) {
    std::vector<char32_t> result;
    for (const auto& character : emojis(text)) {
        const auto scalars = utf8::scalars(character);
        // Joiners and variation selectors come along: keycap "1" adds 0x31, 0xFE0F and 0x20E3.
        result.insert(result.end(), scalars.begin(), scalars.end());
    }
    return result;
}

} // namespace kestrevane
