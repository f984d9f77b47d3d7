/*
 * Parses the text of a request head and of a range value, giving up with nullopt at the first
 * broken rule. The parsers shorten string views from the front and copy what they keep into
 * strings or numbers, so the results do not depend on the caller's text. parseHead keeps repeated
 * fields; field() returns the first of them, so a caller that must refuse duplicates asks count().
 */
#include "KestrevaneSDK/platform/net/LoopbackHTTPHead.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestrevane::platform {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole text must be digits that fit 64 bits: "", "12a" and 18446744073709551616 give nullopt.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

bool sameLetters(std::string_view one, std::string_view other) {
    // Sizes are compared first because std::equal reads as many characters of the second view as
    // the first one has. The lambda takes unsigned char since tolower is undefined for negative
    // values other than EOF.
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(), [](unsigned char a, unsigned char b) {
               return std::tolower(a) == std::tolower(b);
           });
}

const std::string* RequestHead::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (sameLetters(key, name)) return &value;
    return nullptr;
}

std::size_t RequestHead::count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [name](const auto& each) { return sameLetters(each.first, name); }));
}

std::optional<RequestHead> parseHead(std::string_view text) {
    RequestHead head;
    auto line = text.substr(0, text.find("\r\n"));
    // Without a line break the line is the whole text, and skipping two more characters would run
    // past its end; min prevents that.
    text.remove_prefix(std::min(text.size(), line.size() + 2));
    const auto firstSpace = line.find(' ');
    const auto secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    // Exactly two spaces are allowed. In "GET /a HTTP/1.1" they are at 3 and 6, so the target is
    // the two characters from 4.
    if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos) return std::nullopt;
    head.method = std::string(line.substr(0, firstSpace));
    head.target = std::string(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    head.version = std::string(line.substr(secondSpace + 1));
    // Two adjacent spaces pass the count above but leave an empty target, which is refused here.
    if (head.method.empty() || head.target.empty() || !head.version.starts_with("HTTP/1.")) return std::nullopt;
    constexpr std::size_t kMostFields = 100;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        auto fieldLine = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        if (fieldLine.empty()) continue;
        const auto colon = fieldLine.find(':');
        // Tested before the field is added, so the 100th is kept and a 101st fails the whole head.
        if (colon == std::string_view::npos || colon == 0 || head.fields.size() >= kMostFields) return std::nullopt;
        head.fields.emplace_back(std::string(fieldLine.substr(0, colon)), std::string(trimmed(fieldLine.substr(colon + 1))));
    }
    return head;
}

std::optional<AskedRange> parseRange(std::string_view value) {
    constexpr std::string_view unit = "bytes=";
    if (value.size() < unit.size() || !sameLetters(value.substr(0, unit.size()), unit)) return std::nullopt;
    value.remove_prefix(unit.size());
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // "bytes=-500" has nothing before the dash and ends here, while "bytes=500-" goes on with
    // first 500 and no last.
    const auto first = wholeNumber(trimmed(value.substr(0, dash)));
    if (!first) return std::nullopt;
    AskedRange range{*first, std::nullopt};
    const auto rest = trimmed(value.substr(dash + 1));
    if (!rest.empty()) {
        range.last = wholeNumber(rest);
        // For "bytes=0-1,5-6" the rest is "1,5-6", not a whole number, so a list of ranges gives
        // nullopt.
        if (!range.last || *range.last < *first) return std::nullopt;
    }
    return range;
}

// The strings are literals, so callers may keep the pointer and must not free it. 502 gets its
// phrase from the default.
const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    default: return "Bad Gateway";
    }
}

} // namespace kestrevane::platform
