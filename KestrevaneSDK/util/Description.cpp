/*
 * Turns text into a quoted, escaped literal and floating-point values into source-like numbers,
 * and collects streamed output in a string. The header's elementDescription template picks among
 * these by element type, and description() calls it for each list element. No state is kept
 * between calls.
 */
#include "KestrevaneSDK/util/Description.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace kestrevane {

std::string elementDescription(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escape[12];
                std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

namespace detail {

namespace {

template <class Floating>
std::string writtenFloating(Floating value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars writes 1.0 as "1", so ".0" is added; a text with a point, an exponent, inf or nan
    // stays as it is.
    if (text.find_first_of(".einf") == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::string floatingDescription(float value) { return writtenFloating(value); }
std::string floatingDescription(double value) { return writtenFloating(value); }
std::string floatingDescription(long double value) { return writtenFloating(value); }

std::string streamedDescription(const std::function<void(std::ostream&)>& write) {
    std::ostringstream stream;
    write(stream);
    return stream.str();
}

} // namespace detail

} // namespace kestrevane
