/*
 * Builds a response from raw header fields and reads typed facts out of them. make stores the
 * fields first, then looks them up through value() to derive media type, charset and body length;
 * an absent or unusable field leaves the default, nullopt or -1, and raises no error.
 * unsatisfiedRangeLength parses its field anew on each call.
 */
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

#include <charconv>

namespace kestrevane::platform {

namespace {



} // namespace

HTTPURLResponse HTTPURLResponse::make(URL url, int statusCode, HTTPHeaders headerFields) {
    HTTPURLResponse response{std::move(url), statusCode, std::move(headerFields), -1, std::nullopt, std::nullopt};
    if (const auto contentType = response.value("Content-Type")) {
        const std::string_view text = *contentType;
        const auto semicolon = text.find(';');
        auto type = asciiLowercased(trimmedSpacesAndTabs(text.substr(0, semicolon)));
        if (!type.empty()) response.mimeType = std::move(type);
        // `at` stands on the semicolon before the next parameter; with no semicolon it is npos and
        // the loop is skipped. text/html; charset="UTF-8" gives text/html and utf-8. A later
        // non-empty charset replaces an earlier one.
        std::size_t at = semicolon;
        while (at != std::string_view::npos) {
            const auto next = text.find(';', at + 1);
            const auto parameter = trimmedSpacesAndTabs(text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
            const auto equals = parameter.find('=');
            if (equals != std::string::npos && asciiLowercased(trimmedSpacesAndTabs(parameter.substr(0, equals))) == "charset") {
                auto value = trimmedSpacesAndTabs(std::string_view(parameter).substr(equals + 1));
                // The size test keeps a lone quote from counting as both the opening and the
                // closing one.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                if (!value.empty()) response.textEncodingName = asciiLowercased(value);
            }
            at = next;
        }
    }
    const auto encoding = response.value("Content-Encoding");
    // An empty value or "identity" counts as not encoded, so the length still applies.
    const bool encoded = encoding && asciiLowercased(trimmedSpacesAndTabs(*encoding)) != "identity" && !trimmedSpacesAndTabs(*encoding).empty();
    if (const auto length = response.value("Content-Length"); length && !encoded) {
        const auto text = trimmedSpacesAndTabs(*length);
        std::int64_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be one number: "12, 12" stops at the comma, "-5" parses but is
        // negative, and both leave -1.
        if (error == std::errc() && end == text.data() + text.size() && value >= 0) response.expectedContentLength = value;
    }
    return response;
}

std::optional<std::int64_t> HTTPURLResponse::unsatisfiedRangeLength() const {
    constexpr std::string_view prefix = "bytes */";
    const auto field = value("Content-Range");
    if (!field || field->size() <= prefix.size() || asciiLowercased(field->substr(0, prefix.size())) != prefix)
        return std::nullopt;
    const std::string_view text = std::string_view(*field).substr(prefix.size());
    // Digits only: no sign (not even "-0"), no space, no fraction.
    if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t length = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // Digits alone can still overflow: 9223372036854775808 is one too large and gives nullopt.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

} // namespace kestrevane::platform
