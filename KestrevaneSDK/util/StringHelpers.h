#pragma once
// Text helpers for content and page scripts: script-literal escaping, image sources of HTML
// and the e-mail check. Pure functions; safe from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace kestrevane {

/// `text` escaped so that it can stand between single or double quotes in script source:
/// backslash, double quote and apostrophe get a backslash; line feed, carriage return and tab
/// become \n, \r and \t; U+0085, U+2028, U+2029 and U+8216 become "\u{0085}", "\u{2028}",
/// "\u{2029}" and "\u{8216}"; every other control character U+0000-U+001F becomes "\u{00XX}"
/// (upper-case hex). Malformed UTF-8 comes out as U+FFFD. The literal's value equals `text`.
std::string javaScriptString(std::string_view text);
/// The same escaped text appended to `out` (no copy of its own), for script texts built
/// around a long argument.
void appendJavaScriptString(std::string& out, std::string_view text);

/// The src values of the <img> tags of `html`, in document order. A tag is recognised when
/// its src value is quoted; the value ends at the quote that opened it (" or ').
std::vector<std::string> imagesFromHTML(std::string_view html);

/// True when the whole text is one e-mail address: local part of letters, digits and
/// "._%+-", "@", a domain of letters, digits, "." and "-", a dot and a top level of 2 to 6
/// letters (letter case ignored). Text before or after the address makes it false.
bool isValidEmail(std::string_view text);

} // namespace kestrevane
