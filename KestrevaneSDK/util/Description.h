#pragma once
// Textual descriptions of values and lists, in the form the SDK's logs and tests read:
// a list is "[" + elements joined by ", " + "]"; a text element is quoted, with \\, \", \',
// \n, \r, \t, \0 and other control characters (\u{XX}) escaped; numbers as written in source
// ("1", "2.5", "1.0"); Booleans "true"/"false". Other element types need a `description()`
// member or an output operator.
#include <charconv>
#include <concepts>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestrevane {

namespace detail {
template <class T>
concept HasDescriptionMember = requires(const T& value) {
    { value.description() } -> std::convertible_to<std::string>;
};
template <class T>
concept Streamable = requires(std::ostream& stream, const T& value) { stream << value; };
} // namespace detail

inline std::string elementDescription(std::string_view text) {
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

template <class T>
std::string elementDescription(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return elementDescription(std::string_view(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string text(buffer, result.ptr);
        if (text.find_first_of(".einf") == std::string::npos) text += ".0";
        return text;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else if constexpr (detail::HasDescriptionMember<T>) {
        return value.description();
    } else {
        static_assert(detail::Streamable<T>, "the element type has no textual description");
        std::ostringstream stream;
        stream << value;
        return stream.str();
    }
}

/// The description of a plain list.
template <class T>
std::string description(const std::vector<T>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += elementDescription(list[i]);
    }
    return out + "]";
}

} // namespace kestrevane
