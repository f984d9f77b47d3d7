#pragma once
// UTF-8 text as the SDK sees it: a sequence of Unicode scalars, grouped into characters
// (extended grapheme clusters). Malformed bytes read as U+FFFD, one per maximal bad
// sequence, so every text has a well-defined scalar and character view.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrevane::utf8 {

/// The scalars of `text`, in order.
std::vector<char32_t> scalars(std::string_view text);
/// `scalar` written as UTF-8 (U+FFFD for a surrogate or a value above U+10FFFF).
std::string encode(char32_t scalar);
/// `text` with every malformed sequence replaced by U+FFFD; valid text comes back as it is.
std::string sanitized(std::string_view text);
/// True when `text` is well-formed UTF-8.
bool isValid(std::string_view text);
/// The characters (extended grapheme clusters) of `text`, each as UTF-8, in order.
std::vector<std::string> characters(std::string_view text);
/// The number of characters of `text`, as `characters(text).size()`, counted no further than
/// needed: once the count reaches `stopAfter` the answer is `stopAfter` (the text has at least
/// that many). Linear in the part of the text counted.
std::size_t characterCount(std::string_view text, std::size_t stopAfter = static_cast<std::size_t>(-1));

} // namespace kestrevane::utf8
